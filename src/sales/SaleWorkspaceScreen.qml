import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// The sale phase: the frame for the logged-in operator around the cash opening screen, the sale
// screen with the movement dialog and the receipt, the payment screen or the closing flow, as the
// workspace says.
AppFrame {
    id: frame

    // Null for a moment when the phase ends: every use is guarded.
    property SaleWorkspace workspace: shell ? shell.workspace : null

    // The shell goes first when the window closes: every use of it is guarded.
    contextText: shell ? shell.contextText : ""
    timeZone: shell ? shell.timeZone : ""
    showShortcuts: workspace !== null && workspace.desk.hasSession
    operatorArea: Component {
        RowLayout {
            spacing: 10

            Text {
                objectName: "operatorName"
                text: Messages.t("pdv:sale.operator", { name: frame.shell ? frame.shell.operatorName : "" })
                color: Theme.text
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // With a printer: the last receipt again, from the sale screen (Ctrl+Shift+P).
            ActionButton {
                objectName: "reprintButton"
                visible: frame.workspace !== null && frame.workspace.canReprint
                         && frame.workspace.screen === "sale"
                text: Messages.t("pdv:printer.reprint")
                keyName: "Ctrl+Shift+P"
                Layout.fillWidth: false
                onClicked: if (frame.workspace) frame.workspace.reprintLastReceipt()
            }

            Button {
                id: switchButton
                objectName: "switchOperatorButton"
                text: Messages.t("pdv:sale.switchOperator")
                // Offered only where F12 acts: never over a payment, a close or a cash step
                // being written.
                enabled: frame.workspace !== null && frame.workspace.canSwitchOperator
                opacity: enabled ? 1 : 0.45
                implicitHeight: Theme.controlHeight
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx * 0.875
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: if (frame.workspace) frame.workspace.requestSwitchOperator()

                contentItem: RowLayout {
                    spacing: 8
                    Text {
                        text: switchButton.text
                        font: switchButton.font
                        color: Theme.primary
                        Accessible.ignored: true
                    }
                    KeyCap { text: "F12" }
                }
                leftPadding: 12
                rightPadding: 8
                background: Rectangle {
                    radius: 8
                    color: switchButton.down || switchButton.hovered ? Theme.tint(Theme.primary, 0.08)
                                                                     : "transparent"
                    border.width: switchButton.activeFocus ? Theme.focusRingWidth : 1
                    border.color: switchButton.activeFocus ? Theme.accent : Theme.line
                }
            }
        }
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(frame.contentHeight, 600)

        Loader {
            anchors.fill: parent
            focus: true
            sourceComponent: {
                switch (frame.workspace ? frame.workspace.screen : "") {
                case "loading":
                    return loadingScreen
                case "opening":
                    return openingScreen
                case "sale":
                    return saleScreen
                case "payment":
                    return paymentScreen
                case "closing":
                    return closingScreen
                default:
                    return null
                }
            }
        }
    }

    // While the open cash session is read: an empty screen that says it is busy.
    Component {
        id: loadingScreen
        Item {
            objectName: "workspaceLoading"
            Accessible.role: Accessible.StatusBar
            Accessible.name: Messages.t("common:status.loading")

            BusyIndicator {
                anchors.centerIn: parent
                running: true
                Accessible.role: Accessible.Animation
                Accessible.name: Messages.t("common:status.loading")
            }
        }
    }

    Component {
        id: openingScreen
        CashOpeningScreen {
            desk: frame.workspace.desk
            functionKeys: frame.shell.functionKeys
            onOpened: frame.workspace.cashOpened()
            onSwitchOperator: frame.workspace.requestSwitchOperator()
        }
    }

    Component {
        id: saleScreen
        FocusScope {
            Shortcut {
                sequence: "Ctrl+Shift+P"
                enabled: frame.workspace !== null && frame.workspace.canReprint
                         && frame.workspace.receiptSaleId === ""
                onActivated: frame.workspace.reprintLastReceipt()
            }

            SaleScreen {
                anchors.fill: parent
                focus: true
                model: frame.workspace.sale
                functionKeys: frame.shell.functionKeys
                catalog: frame.workspace.catalog
                access: frame.shell.access
                supportReport: frame.shell.supportReport
            }

            Loader {
                anchors.fill: parent
                active: frame.workspace !== null && frame.workspace.sale.dialog === "movement"
                sourceComponent: MovementDialog {
                    desk: frame.workspace.desk
                    access: frame.shell.access
                    onRecorded: (notice) => frame.workspace.movementRecorded(notice)
                    onCancelled: frame.workspace.movementCancelled()
                }
            }

            Loader {
                anchors.fill: parent
                active: frame.workspace !== null && frame.workspace.receiptSaleId !== ""
                sourceComponent: ReceiptDialog {
                    source: frame.workspace.receipts
                    printer: frame.workspace.printer
                    saleId: frame.workspace.receiptSaleId
                    timeZone: frame.timeZone
                    onClosed: frame.workspace.receiptClosed()
                }
            }
        }
    }

    Component {
        id: paymentScreen
        PaymentScreen {
            model: frame.workspace.payment
            functionKeys: frame.shell.functionKeys
        }
    }

    Component {
        id: closingScreen
        ClosingFlowScreen {
            desk: frame.workspace.desk
            functionKeys: frame.shell.functionKeys
            access: frame.shell.access
            onBackToSale: frame.workspace.closingLeft()
            onFinished: frame.workspace.cashClosed()
        }
    }
}
