import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Taking the payment of the cart: the methods and the amount on the left (with the card
// terminal's status and the Pix panel), the summary, the CPF and the completion on the right.
// The model decides everything; this file lays it out, forwards the keys and moves the focus
// it asks for. Only F10 works among the function keys; Esc, wherever the focus is in the window,
// cancels a Pix charge, else goes back. Tab and Shift+Tab go round the screen's own controls,
// never into the top or status bar.
FocusScope {
    id: screen

    required property PaymentScreenModel model
    // The application's FunctionKeyDispatcher (may be null in a scene without one).
    property QtObject functionKeys: null

    implicitWidth: 1024
    implicitHeight: 640

    Component.onCompleted: focusChecked()

    function focusChecked() {
        const button = methodButtons.itemAt(screen.model.methodIndex)
        if (button)
            button.forceActiveFocus()
    }

    Connections {
        target: screen.model
        function onFocusRequested(target) {
            if (target === "amount")
                amountField.forceActiveFocus()
            else if (target === "pixConfirm")
                // Once the button this change shows is there. (Qt 6.4's qmllint takes Qt.callLater
                // for a property.)
                Qt.callLater(() => pixConfirm.forceActiveFocus()) // qmllint disable type
            else
                screen.focusChecked()
        }
    }

    FunctionKeyScope {
        dispatcher: screen.functionKeys
        handlers: ({ pay: () => screen.model.functionKey("pay") })
        onUnavailable: (id) => screen.model.functionKey(id)
        escape: () => screen.model.escape()
        tab: (forward) => tabCycle.step(forward)
    }
    FocusCycle {
        id: tabCycle
        scope: screen
    }

    component PanelText: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component SummaryRow: RowLayout {
        property string label
        property string amount
        property bool strong: false
        Layout.fillWidth: true
        Layout.fillHeight: false
        spacing: 8
        Accessible.role: Accessible.Row
        Accessible.name: label + ", " + amount
        Text {
            text: parent.label
            color: parent.strong ? Theme.text : Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: parent.strong ? Theme.baseFontPx * 1.25 : Theme.baseFontPx
            font.weight: parent.strong ? Font.DemiBold : Font.Normal
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.ignored: true
        }
        Text {
            text: parent.amount
            color: Theme.text
            font.family: Theme.monoFont
            font.pixelSize: parent.strong ? Theme.baseFontPx * 1.25 : Theme.baseFontPx
            font.weight: parent.strong ? Font.Bold : Font.DemiBold
            Accessible.ignored: true
        }
    }

    component Panel: Rectangle {
        default property alias content: column.data
        radius: 10
        color: Theme.surface
        border.color: Theme.line
        Layout.fillHeight: true
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Panel {
            Layout.fillWidth: true
            Layout.preferredWidth: 3

            Heading { text: Messages.t("pdv:payment.methodsTitle"); Layout.fillWidth: true }

            GridLayout {
                id: methodGroup
                objectName: "methodGroup"
                columns: 3
                rowSpacing: 8
                columnSpacing: 8
                Layout.fillWidth: true
                Layout.fillHeight: false
                Accessible.role: Accessible.Grouping
                Accessible.name: Messages.t("pdv:payment.methodsLabel")

                // Digits choose a method, Delete and Backspace drop the last payment, Enter
                // takes the focused method to its amount.
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
                        screen.model.removeLast()
                        event.accepted = true
                    } else {
                        event.accepted = screen.model.methodKey(event.text)
                    }
                }

                Repeater {
                    id: methodButtons
                    model: screen.model.methodLabels

                    delegate: Button {
                        id: method
                        required property int index
                        required property string modelData
                        readonly property bool selected: index === screen.model.methodIndex
                        objectName: "method" + (index + 1)
                        text: modelData
                        enabled: screen.model.idle
                        checkable: false
                        // Three equal columns, whatever the labels' lengths.
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: Theme.controlHeight
                        font.family: Theme.uiFont
                        font.pixelSize: Theme.baseFontPx
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.description: String(index + 1)
                        onClicked: screen.model.selectMethod(index)
                        Keys.onReturnPressed: screen.model.selectMethod(index)
                        Keys.onEnterPressed: screen.model.selectMethod(index)
                        contentItem: RowLayout {
                            spacing: 8
                            KeyCap { text: String(method.index + 1) }
                            Text {
                                text: method.text
                                font: method.font
                                color: method.selected ? (Theme.dark ? Theme.page : "#ffffff") : Theme.text
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                Accessible.ignored: true
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: method.selected ? Theme.primary : Theme.page
                            opacity: method.enabled ? 1 : 0.5
                            border.width: method.activeFocus ? Theme.focusRingWidth : 1
                            border.color: method.activeFocus ? Theme.accent : Theme.line
                        }
                    }
                }
            }

            FormLabel { text: Messages.t("pdv:payment.amountLabel") }
            MoneyField {
                id: amountField
                objectName: "amountField"
                label: Messages.t("pdv:payment.amountLabel")
                cents: screen.model.amountCents // qmllint disable type
                onCentsChanged: screen.model.amountCents = cents // qmllint disable type
                enabled: screen.model.idle
                Layout.fillWidth: true
                Keys.onReturnPressed: screen.model.addPayment()
                Keys.onEnterPressed: screen.model.addPayment()
            }

            FormLabel {
                visible: screen.model.nsuShown
                text: Messages.t("pdv:payment.nsuLabel")
            }
            FormField {
                objectName: "nsuField"
                visible: screen.model.nsuShown
                text: screen.model.nsuText
                maximumLength: 20
                enabled: screen.model.idle
                Accessible.name: Messages.t("pdv:payment.nsuLabel")
                onTextEdited: screen.model.nsuText = text
                Keys.onReturnPressed: screen.model.addPayment()
                Keys.onEnterPressed: screen.model.addPayment()
            }

            ClosingBadge {
                objectName: "changePreview"
                visible: text.length > 0
                text: screen.model.changePreview
                tone: Theme.info
            }

            ActionButton {
                objectName: "addPayment"
                text: screen.model.addLabel
                keyName: "Enter"
                tone: "primary"
                enabled: screen.model.idle
                onClicked: screen.model.addPayment()
                Keys.onReturnPressed: screen.model.addPayment()
                Keys.onEnterPressed: screen.model.addPayment()
            }

            PanelText {
                objectName: "tefWaiting"
                visible: text.length > 0
                text: screen.model.tefWaitingText
                color: Theme.info
                Accessible.role: Accessible.StatusBar
            }

            Rectangle {
                id: pixPanel
                objectName: "pixPanel"
                visible: screen.model.pixShown
                Layout.fillWidth: true
                implicitHeight: pixRow.implicitHeight + 24
                radius: 10
                color: Theme.page
                border.color: Theme.accent
                Accessible.role: Accessible.Grouping
                Accessible.name: Messages.t("pdv:payment.pix.title")

                // Anchored at the top only: the panel's height follows the row, not the other way.
                Row {
                    id: pixRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    spacing: 16

                    Column {
                        id: pixCode
                        spacing: 4
                        QrCode {
                            objectName: "pixQr"
                            text: screen.model.pixPayload
                            width: 160
                            height: 160
                            Accessible.role: Accessible.Graphic
                            Accessible.name: Messages.t("pdv:payment.pix.qrLabel")
                        }
                        Text {
                            text: Messages.t("pdv:payment.pix.qrLabel")
                            color: Theme.muted
                            font.family: Theme.uiFont
                            font.pixelSize: 12
                            width: 160
                            horizontalAlignment: Text.AlignHCenter
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        width: pixRow.width - pixCode.width - pixRow.spacing
                        spacing: 8
                        PanelText {
                            text: Messages.t("pdv:payment.pix.title")
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                        }
                        PanelText {
                            objectName: "pixStatus"
                            text: screen.model.pixStatus
                            color: screen.model.pixExpired ? Theme.crit : Theme.text
                            font.family: Theme.monoFont
                            Accessible.role: Accessible.StatusBar
                        }
                        PanelText {
                            text: Messages.t("pdv:payment.pix.simulated")
                            color: Theme.muted
                            font.pixelSize: 12
                        }
                        PrimaryButton {
                            id: pixConfirm
                            objectName: "pixConfirm"
                            text: Messages.t("pdv:payment.pix.confirm")
                            enabled: !screen.model.pixExpired
                            Layout.fillWidth: true
                            onClicked: screen.model.confirmPix()
                        }
                        ActionButton {
                            objectName: "pixCancel"
                            text: Messages.t("pdv:payment.pix.cancel")
                            keyName: "Esc"
                            onClicked: screen.model.cancelPix()
                        }
                    }
                }
            }

            FormAlert {
                objectName: "paymentError"
                text: screen.model.errorText
            }

            Item { Layout.fillHeight: true }

            PanelText {
                text: screen.model.tefLabel
                color: Theme.muted
                font.pixelSize: 12
            }
        }

        Panel {
            Layout.fillWidth: true
            Layout.preferredWidth: 2

            Heading { text: Messages.t("pdv:payment.summary"); Layout.fillWidth: true }

            SummaryRow {
                objectName: "totalRow"
                label: Messages.t("pdv:payment.total")
                amount: screen.model.totalText
            }
            PanelText {
                visible: !screen.model.hasEntries
                text: Messages.t("pdv:payment.noPayments")
                color: Theme.muted
            }
            ColumnLayout {
                objectName: "entryList"
                Layout.fillWidth: true
                Layout.fillHeight: false
                spacing: 4
                Accessible.role: Accessible.List
                Accessible.name: Messages.t("pdv:payment.summary")
                Repeater {
                    model: screen.model.entryRows
                    delegate: SummaryRow {
                        required property var modelData
                        label: modelData.label
                        amount: modelData.amount
                        Accessible.role: Accessible.ListItem
                    }
                }
            }
            SummaryRow {
                objectName: "changeRow"
                label: Messages.t("pdv:payment.change")
                amount: screen.model.changeText
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }
            SummaryRow {
                objectName: "remainingRow"
                label: Messages.t("pdv:payment.remaining")
                amount: screen.model.remainingText
                strong: true
            }
            ActionButton {
                objectName: "removeLast"
                visible: screen.model.hasEntries
                text: Messages.t("pdv:payment.removeLast")
                keyName: "Del"
                tone: "danger"
                enabled: screen.model.idle
                onClicked: screen.model.removeLast()
            }

            FormLabel { text: Messages.t("pdv:payment.cpfLabel") }
            FormField {
                objectName: "cpfField"
                digits: true
                text: screen.model.cpfText
                placeholderText: "000.000.000-00"
                invalid: screen.model.cpfInvalid
                describedBy: screen.model.cpfInvalid ? Messages.t("pdv:payment.cpfInvalid") : ""
                Accessible.name: Messages.t("pdv:payment.cpfLabel")
                onTextEdited: screen.model.cpfText = text
            }
            FormAlert {
                objectName: "cpfError"
                text: screen.model.cpfInvalid ? Messages.t("pdv:payment.cpfInvalid") : ""
            }

            ClosingBadge {
                objectName: "fiscalBadge"
                text: screen.model.fiscalText
                tone: screen.model.fiscalNormal ? Theme.ok : Theme.warn
            }
            PanelText {
                objectName: "offlineHint"
                visible: screen.model.offline
                text: Messages.t("pdv:payment.offlineHint")
                color: Theme.dark ? Theme.warn : Theme.warnText
            }

            Item { Layout.fillHeight: true }

            ActionButton {
                objectName: "finalize"
                text: screen.model.finalizeLabel
                keyName: "F10"
                tone: "primary"
                enabled: screen.model.busy === ""
                onClicked: screen.model.finalize()
            }
            ActionButton {
                objectName: "back"
                text: Messages.t("pdv:payment.back")
                keyName: "Esc"
                enabled: screen.model.busy === ""
                onClicked: screen.model.goBack()
            }
        }
    }
}
