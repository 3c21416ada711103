import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Ringing up a sale by scanner and keyboard: the scan and quantity fields, the items table, the
// side panel with the total, the action buttons and the dialogs the model opens. The model
// decides everything; this file lays it out, forwards the keys and moves the focus it asks for.
FocusScope {
    id: screen

    required property SaleScreenModel model
    // The application's FunctionKeyDispatcher (may be null in a scene without one).
    property QtObject functionKeys: null
    // The catalogue the search and price dialogs query, and the access the approval checks.
    property CatalogQueries catalog: null
    property QtObject access: null
    // The application's support-report writer, offered in the help dialog (null: none).
    property SupportReportAction supportReport: null

    implicitWidth: 1024
    implicitHeight: 640

    // Paused, the screen lies under the receipt, which holds the focus until it closes.
    Component.onCompleted: if (!screen.model.paused) scanField.forceActiveFocus()

    Connections {
        target: screen.model
        function onScanFocusRequested(selectAll) {
            scanField.forceActiveFocus()
            if (selectAll)
                scanField.selectAll()
        }
    }

    FunctionKeyScope {
        dispatcher: screen.functionKeys
        enabled: screen.model.functionKeysEnabled
        handlers: {
            const keys = {}
            for (const id of ["help", "search", "priceCheck", "cashWithdrawal", "discount", "customer",
                              "cancelItem", "closeCash", "pay", "switchOperator"])
                keys[id] = () => screen.model.functionKey(id)
            return keys
        }
        onUnavailable: (id) => screen.model.functionKey(id)
        // Only while the scale is asked: Esc gives the product up.
        escape: screen.model.weighing ? () => screen.model.cancelWeighing() : undefined
    }

    // The shift's sales (the workspace's dialog), where a function key would act.
    Shortcut {
        sequence: "Ctrl+H"
        enabled: screen.model.functionKeysEnabled
        onActivated: screen.model.openShiftSales()
    }

    component CellText: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    FormLabel { text: Messages.t("pdv:sale.searchLabel") }
                    FormField {
                        id: scanField
                        objectName: "scanField"
                        text: screen.model.scanText
                        placeholderText: Messages.t("pdv:sale.searchPlaceholder")
                        focus: true
                        Accessible.name: Messages.t("pdv:sale.searchLabel")
                        onTextEdited: screen.model.editScan(text)
                        Keys.onPressed: (event) => {
                            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                screen.model.submitScan()
                                event.accepted = true
                            } else if (event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)) {
                                event.accepted = screen.model.tabInScan()
                            } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                                screen.model.moveSelection(event.key === Qt.Key_Down ? 1 : -1)
                                event.accepted = true
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.preferredWidth: 140
                    Layout.fillWidth: false
                    spacing: 4
                    FormLabel { text: Messages.t("pdv:sale.quantityLabel") }
                    FormField {
                        id: quantityField
                        objectName: "quantityField"
                        text: screen.model.quantityText
                        digits: true
                        horizontalAlignment: TextInput.AlignRight
                        Accessible.name: Messages.t("pdv:sale.quantityLabel")
                        onTextEdited: {
                            screen.model.editQuantity(text)
                            text = Qt.binding(() => screen.model.quantityText)
                        }
                        Keys.onReturnPressed: scanField.forceActiveFocus()
                        Keys.onEnterPressed: scanField.forceActiveFocus()
                    }
                }
            }
            FormHint { text: Messages.t("pdv:sale.scanTip") }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 10
                color: Theme.surface
                border.color: Theme.line

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 1
                    spacing: 0

                    RowLayout {
                        id: header
                        Layout.fillWidth: true
                        Layout.margins: 10
                        spacing: 10
                        Accessible.role: Accessible.Row
                        Accessible.name: Messages.t("pdv:sale.itemsLabel")
                        CellText { text: Messages.t("pdv:sale.columns.index"); color: Theme.muted; Layout.preferredWidth: 32 }
                        CellText { text: Messages.t("pdv:sale.columns.product"); color: Theme.muted; Layout.fillWidth: true }
                        CellText { text: Messages.t("pdv:sale.columns.quantity"); color: Theme.muted; Layout.preferredWidth: 70; horizontalAlignment: Text.AlignRight }
                        CellText { text: Messages.t("pdv:sale.columns.unitPrice"); color: Theme.muted; Layout.preferredWidth: 100; horizontalAlignment: Text.AlignRight }
                        CellText { text: Messages.t("pdv:sale.columns.total"); color: Theme.muted; Layout.preferredWidth: 110; horizontalAlignment: Text.AlignRight }
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

                    CellText {
                        objectName: "emptyItems"
                        visible: itemList.count === 0
                        text: Messages.t("pdv:sale.empty")
                        color: Theme.muted
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                        Layout.margins: 16
                        Accessible.ignored: false
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    ListView {
                        id: itemList
                        objectName: "itemList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: screen.model.items
                        currentIndex: screen.model.selectedIndex
                        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                        boundsBehavior: Flickable.StopAtBounds
                        activeFocusOnTab: false
                        Accessible.role: Accessible.Table
                        Accessible.name: Messages.t("pdv:sale.itemsLabel")

                        delegate: Rectangle {
                            id: row
                            required property int index
                            required property int position
                            required property string name
                            required property string note
                            required property string quantity
                            required property string unitPrice
                            required property string total
                            readonly property bool current: index === screen.model.selectedIndex
                            width: ListView.view.width
                            height: 52
                            color: current ? Theme.tint(Theme.accent, 0.14) : "transparent"
                            Accessible.role: Accessible.Row
                            Accessible.name: position + ", " + name + ", " + note + ", " + quantity + ", "
                                             + unitPrice + ", " + total
                            Accessible.selected: current

                            Rectangle {
                                visible: row.current
                                width: 3
                                height: parent.height
                                color: Theme.accent
                            }
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                spacing: 10
                                CellText { text: row.position; color: Theme.muted; Layout.preferredWidth: 32 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    CellText { text: row.name; font.weight: Font.DemiBold; Layout.fillWidth: true }
                                    CellText { text: row.note; color: Theme.muted; font.pixelSize: 12; Layout.fillWidth: true }
                                }
                                CellText { text: row.quantity; Layout.preferredWidth: 70; horizontalAlignment: Text.AlignRight; font.family: Theme.monoFont }
                                CellText { text: row.unitPrice; Layout.preferredWidth: 100; horizontalAlignment: Text.AlignRight; font.family: Theme.monoFont }
                                CellText { text: row.total; Layout.preferredWidth: 110; horizontalAlignment: Text.AlignRight; font.family: Theme.monoFont; font.weight: Font.DemiBold }
                            }
                        }
                    }
                }
            }

            // The polite live region: each notice is read out once it is shown.
            Text {
                objectName: "saleNotice"
                text: screen.model.notice
                Layout.fillWidth: true
                Layout.minimumHeight: 24
                color: Theme.text
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx
                // "Pesando…" stands out while the scale is asked.
                font.weight: screen.model.weighing ? Font.DemiBold : Font.Normal
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StatusBar
                Accessible.name: text
            }
        }

        ColumnLayout {
            Layout.preferredWidth: 320
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 12

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: totalColumn.implicitHeight + 28
                radius: 10
                color: Theme.surface
                border.color: Theme.line
                ColumnLayout {
                    id: totalColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 4
                    CellText {
                        text: Messages.t("pdv:sale.totalLabel")
                        color: Theme.muted
                        Accessible.ignored: false
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text + ": " + screen.model.totalText
                    }
                    CellText {
                        objectName: "saleTotal"
                        text: screen.model.totalText
                        font.family: Theme.displayFont
                        font.pixelSize: 40
                        font.weight: Font.Bold
                    }
                    CellText {
                        objectName: "saleSummary"
                        text: screen.model.summaryText
                        color: Theme.muted
                        Accessible.ignored: false
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    CellText {
                        objectName: "saleCustomer"
                        visible: text.length > 0
                        text: screen.model.customerText
                        Accessible.ignored: false
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: ageColumn.implicitHeight + 24
                radius: 10
                color: Theme.tint(Theme.warn, 0.12)
                border.color: Theme.warn
                Accessible.role: Accessible.Note
                Accessible.name: Messages.t("pdv:sale.alcohol.title")
                ColumnLayout {
                    id: ageColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 2
                    CellText { text: Messages.t("pdv:sale.alcohol.title"); color: Theme.warnText; font.weight: Font.Bold }
                    Repeater {
                        model: [Messages.t("pdv:sale.alcohol.text"), Messages.t("common:ageNotice")]
                        CellText {
                            required property string modelData
                            text: modelData
                            color: Theme.warnText
                            font.pixelSize: 13
                            wrapMode: Text.WordWrap
                            elide: Text.ElideNone
                            Layout.fillWidth: true
                            Accessible.ignored: false
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                CellText {
                    objectName: "cashInfo"
                    text: screen.model.cashInfoText
                    color: Theme.muted
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                    elide: Text.ElideNone
                    Layout.fillWidth: true
                    Accessible.ignored: false
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Rectangle {
                    objectName: "offlineBadge"
                    visible: screen.model.offlineLogin
                    implicitWidth: offlineText.implicitWidth + 16
                    implicitHeight: 24
                    radius: 12
                    color: Theme.tint(Theme.warn, 0.18)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: offlineText.text
                    CellText {
                        id: offlineText
                        anchors.centerIn: parent
                        text: Messages.t("pdv:sale.offlineMode")
                        color: Theme.warnText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }

            Item { Layout.fillHeight: true }

            ActionButton { objectName: "discountButton"; text: Messages.t("pdv:sale.actions.discount"); keyName: "F5"; onClicked: screen.model.functionKey("discount") }
            ActionButton { objectName: "customerButton"; text: Messages.t("pdv:sale.actions.customer"); keyName: "F6"; onClicked: screen.model.functionKey("customer") }
            ActionButton { objectName: "priceCheckButton"; text: Messages.t("pdv:sale.actions.priceCheck"); keyName: "F3"; onClicked: screen.model.functionKey("priceCheck") }
            ActionButton { objectName: "cancelItemButton"; text: Messages.t("pdv:sale.actions.cancelItem"); keyName: "F8"; tone: "danger"; onClicked: screen.model.functionKey("cancelItem") }
            ActionButton { objectName: "payButton"; text: Messages.t("pdv:sale.actions.pay"); keyName: "F10"; tone: "primary"; onClicked: screen.model.functionKey("pay") }
        }
    }

    // ---- dialogs: the model says which one is open ----

    Component {
        id: helpDialog
        HelpDialog {
            supportReport: screen.supportReport
            onCloseRequested: screen.model.closeDialog()
        }
    }
    Component {
        id: catalogDialog
        CatalogDialog {
            catalog: screen.catalog
            mode: screen.model.catalogMode
            initialQuery: screen.model.catalogQuery
            onPicked: screen.model.addPicked(model)
            onCancelled: screen.model.closeDialog()
        }
    }
    Component {
        id: discountDialog
        DiscountDialog {
            Component.onCompleted: screen.model.startDiscount(model)
            onAnswered: screen.model.applyDiscount(model)
            onCancelled: screen.model.closeDialog()
        }
    }
    Component {
        id: approvalDialog
        ApprovalDialog {
            access: screen.access
            kind: "discount"
            detail: screen.model.approvalDetail
            onApproved: (userId, name) => screen.model.approveDiscount(userId, name)
            onCancelled: screen.model.closeDialog()
        }
    }
    Component {
        id: customerDialog
        CustomerDialog {
            Component.onCompleted: screen.model.startCustomer(model)
            onAnswered: screen.model.applyCustomer(model)
            onCancelled: screen.model.closeDialog()
        }
    }
    Component {
        id: cancelItemDialog
        CancelItemDialog {
            position: screen.model.cancelPosition
            name: screen.model.cancelName
            onConfirmed: screen.model.confirmCancelItem()
            onCancelled: screen.model.closeDialog()
        }
    }

    Loader {
        id: dialogLoader
        objectName: "dialogLoader"
        anchors.fill: parent
        z: 1000
        // The movement dialog belongs to the workspace, over this screen.
        sourceComponent: {
            switch (screen.model.dialog) {
            case SaleScreenModel.Help:
                return helpDialog
            case SaleScreenModel.Catalog:
                return catalogDialog
            case SaleScreenModel.Discount:
                return discountDialog
            case SaleScreenModel.Approval:
                return approvalDialog
            case SaleScreenModel.Customer:
                return customerDialog
            case SaleScreenModel.CancelItem:
                return cancelItemDialog
            default:
                return null
            }
        }
    }
}
