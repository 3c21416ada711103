import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// The closing of the cash register in place of the sale screen: movements, blind count,
// review, done. F10 is the primary button and Esc "Voltar" (wherever the focus is in the
// window; Tab and Shift+Tab go round the flow's own controls); the supervisor's approval comes
// over the review. The caller goes back to the sale screen on backToSale and to the opening screen
// on finished.
FocusScope {
    id: screen

    property alias desk: flow.desk
    property QtObject functionKeys: null
    property QtObject access: null
    readonly property alias model: flow

    signal backToSale()
    signal finished()

    focus: true

    ClosingFlowModel {
        id: flow
        objectName: "closingModel"
        onLeft: screen.backToSale()
        onFinished: screen.finished()
        onFocusRequested: (field) => Qt.callLater(() => {
            const cashField = countTable.cashField()
            if (cashField)
                cashField.forceActiveFocus()
        })
    }

    FunctionKeyScope {
        dispatcher: screen.functionKeys
        enabled: !flow.approvalOpen && !flow.closing
        handlers: ({ pay: () => flow.primary() })
        escape: () => flow.back()
        tab: (forward) => tabCycle.step(forward)
    }
    FocusCycle {
        id: tabCycle
        scope: screen
    }
    // The closing report again, on the done step.
    Shortcut {
        sequence: "Ctrl+P"
        enabled: flow.canPrintReport && !flow.printingReport
        onActivated: flow.printReport()
    }

    // On arrival, whether the desk came before or after completion.
    onDeskChanged: flow.start()
    Component.onCompleted: {
        flow.start()
        primaryButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Text {
            objectName: "closingHeader"
            text: flow.headerLine
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            Layout.fillWidth: true
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ClosingStepper {
            currentIndex: flow.stepIndex
            Layout.fillWidth: true
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: Theme.surface
            border.color: Theme.line

            Flickable {
                anchors.fill: parent
                anchors.margins: 24
                contentHeight: body.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: body
                    width: parent.width
                    spacing: 12

                    Heading {
                        objectName: "closingStepTitle"
                        visible: flow.step !== ClosingFlowModel.Done
                        text: flow.step === ClosingFlowModel.Movements ? Messages.t("pdv:closing.movementsTitle")
                            : flow.step === ClosingFlowModel.Count ? Messages.t("pdv:closing.countTitle")
                            : Messages.t("pdv:closing.reviewTitle")
                        Layout.fillWidth: true
                    }

                    // Movements
                    Repeater {
                        model: flow.step === ClosingFlowModel.Movements ? flow.movements : []
                        delegate: RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            Accessible.role: Accessible.ListItem
                            Accessible.name: modelData.label + " " + modelData.amount
                            Text {
                                text: modelData.label
                                color: Theme.text
                                font.family: Theme.uiFont
                                font.pixelSize: Theme.baseFontPx
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                Accessible.ignored: true
                            }
                            Text {
                                text: modelData.amount
                                color: Theme.text
                                font.family: Theme.monoFont
                                font.pixelSize: Theme.baseFontPx
                                Accessible.ignored: true
                            }
                        }
                    }
                    ClosingText {
                        objectName: "closingNoMovements"
                        visible: flow.step === ClosingFlowModel.Movements && flow.movements.length === 0
                        text: Messages.t("pdv:closing.noMovements")
                        color: Theme.muted
                    }

                    // Count and review
                    ClosingText {
                        visible: flow.step === ClosingFlowModel.Count
                        text: Messages.t("pdv:closing.countHint")
                        color: Theme.muted
                    }
                    ClosingCountTable {
                        id: countTable
                        visible: flow.step === ClosingFlowModel.Count || flow.step === ClosingFlowModel.Review
                        flow: flow
                        Layout.fillWidth: true
                    }
                    Rectangle {
                        objectName: "closingLimit"
                        visible: flow.step === ClosingFlowModel.Review
                        Layout.fillWidth: true
                        implicitHeight: limitText.implicitHeight + (flow.needsApproval ? 20 : 0)
                        radius: 8
                        color: flow.needsApproval ? Theme.tint(Theme.crit, 0.1) : "transparent"
                        border.color: flow.needsApproval ? Theme.crit : "transparent"
                        Accessible.role: flow.needsApproval ? Accessible.AlertMessage
                                                            : Accessible.StaticText
                        Accessible.name: flow.limitLine
                        ClosingText {
                            id: limitText
                            anchors.fill: parent
                            anchors.margins: flow.needsApproval ? 10 : 0
                            text: flow.limitLine
                            color: flow.needsApproval ? Theme.crit : Theme.muted
                            Accessible.ignored: true
                        }
                    }

                    // Done
                    ColumnLayout {
                        visible: flow.step === ClosingFlowModel.Done
                        Layout.fillWidth: true
                        spacing: 8
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: Messages.t("pdv:closing.done.title")
                        Heading {
                            text: Messages.t("pdv:closing.done.title")
                            color: Theme.ok
                            Layout.fillWidth: true
                        }
                        ClosingText { text: Messages.t("pdv:closing.done.text") }
                        ClosingText {
                            objectName: "closingSyncLine"
                            text: flow.syncLine
                            color: Theme.muted
                        }
                        ActionButton {
                            objectName: "closingPrintReport"
                            visible: flow.canPrintReport
                            text: flow.printingReport ? Messages.t("pdv:cashReport.printing")
                                                      : Messages.t("pdv:cashReport.print")
                            keyName: "Ctrl+P"
                            enabled: !flow.printingReport
                            Layout.fillWidth: false
                            onClicked: flow.printReport()
                        }
                        // The outcome of the last print, read out as it changes.
                        ClosingText {
                            objectName: "closingReportNote"
                            visible: flow.canPrintReport && !flow.printingReport && text.length > 0
                            text: flow.reportNote
                            color: flow.reportFailed ? Theme.crit : Theme.muted
                            Accessible.role: flow.reportFailed ? Accessible.AlertMessage
                                                               : Accessible.StatusBar
                        }
                    }
                }
            }
        }

        FormAlert {
            objectName: "closingError"
            text: flow.errorText
        }

        Flow {
            objectName: "closingBadges"
            visible: flow.summaryLoaded && flow.step !== ClosingFlowModel.Done
            Layout.fillWidth: true
            spacing: 8
            ClosingBadge { text: flow.salesBadge; tone: Theme.info }
            ClosingBadge { text: flow.discountBadge; tone: Theme.warn; visible: text.length > 0 }
            ClosingBadge { text: flow.pendingBadge; tone: Theme.info }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Item { Layout.fillWidth: true }
            Button {
                id: backButton
                objectName: "closingBack"
                visible: flow.canGoBack
                enabled: !flow.closing
                text: Messages.t("pdv:closing.back")
                implicitHeight: Theme.controlHeight
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: flow.back()
                Keys.onReturnPressed: flow.back()
                Keys.onEnterPressed: flow.back()
                contentItem: Text {
                    text: backButton.text
                    font: backButton.font
                    color: Theme.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 16
                    rightPadding: 16
                }
                background: Rectangle {
                    radius: 8
                    color: backButton.hovered ? Theme.surface2 : Theme.surface
                    opacity: backButton.enabled ? 1 : 0.5
                    border.width: backButton.activeFocus ? Theme.focusRingWidth : 1
                    border.color: backButton.activeFocus ? Theme.accent : Theme.line
                }
            }
            KeyCap { text: "Esc"; visible: flow.canGoBack }
            PrimaryButton {
                id: primaryButton
                objectName: "closingPrimary"
                text: flow.primaryLabel
                enabled: !flow.closing
                onClicked: flow.primary()
            }
            KeyCap { text: "F10" }
        }
    }

    Loader {
        anchors.fill: parent
        active: flow.approvalOpen
        sourceComponent: ApprovalDialog {
            objectName: "closingApproval"
            access: screen.access
            kind: "closeDifference"
            detail: flow.approvalDetail
            onApproved: (userId, name) => flow.approve(userId, name)
            onCancelled: flow.cancelApproval()
        }
    }
}
