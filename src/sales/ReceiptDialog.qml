import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The customer's receipt after a sale, with its NFC-e. The caller gives the receipt source,
// the sale id and the store's time zone, and closes the dialog on closed ("Nova venda" or
// Esc); the sale screen behind it already holds the next, empty sale. As a copy (the shift's
// sales) it only shows and reprints.
ModalDialog {
    id: dialog

    property alias source: receipt.source
    property alias timeZone: receipt.timeZone
    // The configured receipt printer, or null.
    property alias printer: receipt.printer
    // A sale looked up again from the shift's sales: read-only, printed as "2ª via", and its
    // close button goes back to the list.
    property alias copy: receipt.copy
    property string saleId: ""
    readonly property alias model: receipt

    signal closed()

    title: Messages.t("pdv:receipt.title")
    cardWidth: 900
    closeLabel: receipt.copy ? Messages.t("pdv:receipt.back") : Messages.t("pdv:receipt.newSale")
    // Enter starts the next sale; the arrows and Page Up/Down scroll a long receipt meanwhile.
    focusCloseButton: true
    onCloseRequested: receipt.close()

    ReceiptDialogModel {
        id: receipt
        objectName: "receiptModel"
        onClosed: dialog.closed()
    }

    Component.onCompleted: receipt.open(dialog.saleId)

    Shortcut {
        sequence: "Ctrl+P"
        enabled: receipt.canPrint
        onActivated: receipt.sendToPrinter()
    }

    component Line: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component Cell: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        elide: Text.ElideRight
        Accessible.role: Accessible.Cell
        Accessible.name: text
    }
    component Badge: Rectangle {
        property alias text: badgeText.text
        property color tone: Theme.ok
        property color ink: Theme.ok

        implicitWidth: badgeText.implicitWidth + 20
        implicitHeight: 28
        radius: height / 2
        color: Theme.tint(tone, 0.16)
        border.color: Theme.tint(tone, 0.5)
        Accessible.role: Accessible.StaticText
        Accessible.name: text

        Text {
            id: badgeText
            anchors.centerIn: parent
            color: parent.ink
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx - 2
            font.weight: Font.Bold
            Accessible.ignored: true
        }
    }

    RowLayout {
        visible: receipt.loaded
        Layout.fillWidth: true
        spacing: 24

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            Layout.alignment: Qt.AlignTop
            spacing: 12

            // Header
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Line {
                    objectName: "receiptStore"
                    text: receipt.storeName
                    font.weight: Font.Bold
                }
                Line {
                    objectName: "receiptSale"
                    text: receipt.saleLine
                    color: Theme.muted
                }
                Line {
                    text: receipt.terminalLine
                    color: Theme.muted
                }
            }

            // Items
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Accessible.role: Accessible.Table

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Cell { text: Messages.t("pdv:receipt.columns.item"); color: Theme.muted; Layout.fillWidth: true; Accessible.role: Accessible.ColumnHeader }
                    Cell { text: Messages.t("pdv:receipt.columns.quantity"); color: Theme.muted; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 56; Accessible.role: Accessible.ColumnHeader }
                    Cell { text: Messages.t("pdv:receipt.columns.unit"); color: Theme.muted; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 92; Accessible.role: Accessible.ColumnHeader }
                    Cell { text: Messages.t("pdv:receipt.columns.total"); color: Theme.muted; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 96; Accessible.role: Accessible.ColumnHeader }
                }
                Repeater {
                    model: receipt.items
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        Accessible.role: Accessible.Row
                        Cell { text: modelData.name; elide: Text.ElideNone; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                        Cell { text: modelData.quantity; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 56; font.family: Theme.monoFont }
                        Cell { text: modelData.unitPrice; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 92; font.family: Theme.monoFont }
                        Cell { text: modelData.total; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 96; font.family: Theme.monoFont }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.line
            }

            // Sums and payments
            ColumnLayout {
                objectName: "receiptSums"
                Layout.fillWidth: true
                spacing: 2

                Repeater {
                    model: receipt.sums
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.label + ": " + modelData.amount
                        Cell { text: modelData.label; Layout.fillWidth: true; Accessible.ignored: true }
                        Cell { text: modelData.amount; font.family: Theme.monoFont; Accessible.ignored: true }
                    }
                }
            }
        }

        // The fiscal note, then the customer's CPF and the printing, beside the items so that a
        // receipt of about ten lines fits the window without scrolling.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            Layout.alignment: Qt.AlignTop
            spacing: 12

            // The fiscal section, read out politely as it changes.
            ColumnLayout {
                objectName: "receiptFiscal"
                Layout.fillWidth: true
                spacing: 6
                Accessible.role: Accessible.StatusBar

                Badge {
                    visible: receipt.showContingency
                    text: Messages.t("pdv:receipt.fiscal.contingency")
                    tone: Theme.warn
                    ink: Theme.dark ? Theme.warn : Theme.warnText
                }
                Line {
                    visible: receipt.showContingency
                    text: Messages.t("pdv:receipt.fiscal.contingencyText")
                }
                Line {
                    objectName: "receiptDeadline"
                    visible: receipt.deadlineLine !== ""
                    text: receipt.deadlineLine
                    font.weight: Font.DemiBold
                }
                Line {
                    objectName: "receiptEmitting"
                    visible: receipt.emitting
                    text: Messages.t("pdv:receipt.fiscal.emitting")
                    color: Theme.info
                }
                ColumnLayout {
                    visible: receipt.showAuthorized
                    Layout.fillWidth: true
                    spacing: 4

                    Badge {
                        text: Messages.t("pdv:receipt.fiscal.authorized")
                        tone: Theme.ok
                        ink: Theme.ok
                    }
                    Line { text: receipt.documentLine }
                    Line {
                        text: Messages.t("pdv:receipt.fiscal.key")
                        color: Theme.muted
                    }
                    Line {
                        objectName: "receiptAccessKey"
                        text: receipt.accessKey
                        font.family: Theme.monoFont
                    }
                    Line {
                        visible: text.length > 0
                        text: receipt.protocolLine
                    }
                    ColumnLayout {
                        visible: receipt.qrCodeUrl.length > 0
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 4

                        QrCode {
                            objectName: "receiptQr"
                            text: receipt.qrCodeUrl
                            Layout.preferredWidth: 160
                            Layout.preferredHeight: 160
                            Layout.alignment: Qt.AlignHCenter
                            Accessible.role: Accessible.Graphic
                            Accessible.name: Messages.t("pdv:receipt.fiscal.qrLabel")
                        }
                        Text {
                            text: Messages.t("pdv:receipt.fiscal.qrLabel")
                            color: Theme.muted
                            font.family: Theme.uiFont
                            font.pixelSize: Theme.baseFontPx - 2
                            Layout.alignment: Qt.AlignHCenter
                            Accessible.ignored: true
                        }
                    }
                    Line {
                        text: Messages.t("pdv:receipt.fiscal.simulated")
                        color: Theme.muted
                    }
                }
                Line {
                    objectName: "receiptRejected"
                    visible: text.length > 0
                    text: receipt.rejectedLine
                    color: Theme.crit
                }
                Line {
                    objectName: "receiptPending"
                    visible: receipt.showPending
                    text: Messages.t("pdv:receipt.fiscal.pending")
                    color: Theme.dark ? Theme.warn : Theme.warnText
                }
            }

            Line {
                objectName: "receiptCpf"
                visible: text.length > 0
                text: receipt.cpfLine
            }

            Line {
                objectName: "receiptPrintNote"
                visible: receipt.printer === null
                text: Messages.t("pdv:receipt.printNote")
                color: Theme.muted
                font.pixelSize: Theme.baseFontPx - 2
            }

            ColumnLayout {
                visible: receipt.printer !== null
                Layout.fillWidth: true
                spacing: 6

                ActionButton {
                    objectName: "receiptPrintButton"
                    text: receipt.printing ? Messages.t("pdv:printer.printing")
                                           : Messages.t("pdv:printer.print")
                    keyName: "Ctrl+P"
                    enabled: receipt.canPrint
                    Layout.fillWidth: false
                    onClicked: receipt.sendToPrinter()
                }
                // The outcome of the last print, read out as it changes.
                Line {
                    objectName: "receiptPrintNotice"
                    text: receipt.printNotice
                    color: receipt.printFailed ? Theme.crit : Theme.muted
                    Accessible.role: receipt.printFailed ? Accessible.AlertMessage : Accessible.StatusBar
                }
            }
        }
    }
}
