import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// The sale phase: the cash opening screen, the sale screen with the movement dialog, the
// shift's sales and the receipt, the payment screen or the closing flow, as the workspace
// says. The application puts its frame around it, with operatorArea in the top bar and the
// shortcuts in the status bar while showShortcuts holds.
Item {
    id: workspaceScreen

    // Null for a moment when the phase ends: every use is guarded.
    property SaleWorkspace workspace: null
    property string operatorName: ""
    property string timeZone: ""
    // The application's FunctionKeyDispatcher, the access the approvals check and the
    // support-report writer of the help dialog.
    property QtObject functionKeys: null
    property AccessGateway access: null
    property SupportReportAction supportReport: null
    // The height the frame gives without scrolling, which the screens fill.
    property real availableHeight: 0

    implicitHeight: Math.max(availableHeight, 600)
    readonly property bool showShortcuts: workspace !== null && workspace.desk.hasSession
    readonly property Component operatorArea: Component {
        RowLayout {
            spacing: 10

            Text {
                objectName: "operatorName"
                text: Messages.t("pdv:sale.operator", { name: workspaceScreen.operatorName })
                color: Theme.text
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // With a printer: the last receipt again, from the sale screen (Ctrl+Shift+P).
            ActionButton {
                objectName: "reprintButton"
                visible: workspaceScreen.workspace !== null && workspaceScreen.workspace.canReprint
                         && workspaceScreen.workspace.screen === SaleWorkspace.Sale
                text: Messages.t("pdv:printer.reprint")
                keyName: "Ctrl+Shift+P"
                Layout.fillWidth: false
                onClicked: if (workspaceScreen.workspace) workspaceScreen.workspace.reprintLastReceipt()
            }

            Button {
                id: switchButton
                objectName: "switchOperatorButton"
                text: Messages.t("pdv:sale.switchOperator")
                // Offered only where F12 acts: never over a payment, a close or a cash step
                // being written.
                enabled: workspaceScreen.workspace !== null && workspaceScreen.workspace.canSwitchOperator
                opacity: enabled ? 1 : 0.45
                implicitHeight: Theme.controlHeight
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx * 0.875
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: if (workspaceScreen.workspace) workspaceScreen.workspace.requestSwitchOperator()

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

    Loader {
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (workspaceScreen.workspace ? workspaceScreen.workspace.screen : SaleWorkspace.Loading) {
            case SaleWorkspace.Loading:
                return loadingScreen
            case SaleWorkspace.Opening:
                return openingScreen
            case SaleWorkspace.Sale:
                return saleScreen
            case SaleWorkspace.Payment:
                return paymentScreen
            case SaleWorkspace.Closing:
                return closingScreen
            default:
                return null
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
            desk: workspaceScreen.workspace.desk
            functionKeys: workspaceScreen.functionKeys
            onOpened: workspaceScreen.workspace.cashOpened()
            onSwitchOperator: workspaceScreen.workspace.requestSwitchOperator()
        }
    }

    Component {
        id: saleScreen
        FocusScope {
            Shortcut {
                sequence: "Ctrl+Shift+P"
                enabled: workspaceScreen.workspace !== null && workspaceScreen.workspace.canReprint
                         && workspaceScreen.workspace.receiptSaleId === ""
                onActivated: workspaceScreen.workspace.reprintLastReceipt()
            }

            SaleScreen {
                anchors.fill: parent
                focus: true
                model: workspaceScreen.workspace.sale
                functionKeys: workspaceScreen.functionKeys
                catalog: workspaceScreen.workspace.catalog
                access: workspaceScreen.access
                supportReport: workspaceScreen.supportReport
            }

            Loader {
                anchors.fill: parent
                active: workspaceScreen.workspace !== null && workspaceScreen.workspace.sale.dialog === SaleScreenModel.Movement
                sourceComponent: MovementDialog {
                    desk: workspaceScreen.workspace.desk
                    access: workspaceScreen.access
                    onRecorded: (notice) => workspaceScreen.workspace.movementRecorded(notice)
                    onCancelled: workspaceScreen.workspace.movementCancelled()
                }
            }

            Loader {
                anchors.fill: parent
                active: workspaceScreen.workspace !== null && workspaceScreen.workspace.sale.dialog === SaleScreenModel.ShiftSales
                sourceComponent: ShiftSalesDialog {
                    source: workspaceScreen.workspace.shiftSales
                    receipts: workspaceScreen.workspace.receipts
                    printer: workspaceScreen.workspace.printer
                    timeZone: workspaceScreen.timeZone
                    onClosed: workspaceScreen.workspace.sale.closeDialog()
                }
            }

            Loader {
                anchors.fill: parent
                active: workspaceScreen.workspace !== null && workspaceScreen.workspace.receiptSaleId !== ""
                sourceComponent: ReceiptDialog {
                    source: workspaceScreen.workspace.receipts
                    printer: workspaceScreen.workspace.printer
                    saleId: workspaceScreen.workspace.receiptSaleId
                    timeZone: workspaceScreen.timeZone
                    onClosed: workspaceScreen.workspace.receiptClosed()
                }
            }
        }
    }

    Component {
        id: paymentScreen
        PaymentScreen {
            model: workspaceScreen.workspace.payment
            functionKeys: workspaceScreen.functionKeys
        }
    }

    Component {
        id: closingScreen
        ClosingFlowScreen {
            desk: workspaceScreen.workspace.desk
            functionKeys: workspaceScreen.functionKeys
            access: workspaceScreen.access
            onBackToSale: workspaceScreen.workspace.closingLeft()
            onFinished: workspaceScreen.workspace.cashClosed()
        }
    }
}
