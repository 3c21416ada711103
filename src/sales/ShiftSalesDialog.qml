import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// "Vendas do turno" (Ctrl+H on the sale screen): the open cash session's sales, newest first.
// Arrows and Page Up/Down move the selection, Enter opens the sale's receipt read-only (Ctrl+P
// there prints it again as "2ª via"), Ctrl+R asks again for a pending NFC-e, Ctrl+L prints the
// partial reading when the application gives it, Esc goes back. The caller gives the sources,
// the printer and the store's time zone, and closes the dialog on closed.
ModalDialog {
    id: dialog

    property alias source: shift.source
    property alias timeZone: shift.timeZone
    // The receipts of the sales and the configured receipt printer (or null).
    property ReceiptSource receipts: null
    property ReceiptPrinter printer: null
    readonly property alias model: shift

    signal closed()

    title: Messages.t("pdv:shiftSales.title")
    cardWidth: 980
    onCloseRequested: {
        shift.close()
        dialog.closed()
    }
    onOpened: {
        list.forceActiveFocus()
        shift.open()
    }

    ShiftSalesDialogModel {
        id: shift
        objectName: "shiftSalesModel"
        pageRows: Math.max(1, Math.floor(list.height / 40))
    }

    // Inside the receipt its own keys act; these wait until it closes.
    Shortcut {
        sequence: "Ctrl+R"
        enabled: shift.canRetry && shift.receiptSaleId === ""
        onActivated: shift.retry()
    }
    Shortcut {
        sequence: "Ctrl+L"
        enabled: shift.canPrintPartialReading && shift.receiptSaleId === ""
        onActivated: shift.printPartialReading()
    }

    component Cell: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Text {
        text: Messages.t("pdv:shiftSales.intro")
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx - 2
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Paragraph
        Accessible.name: text
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 360 + header.implicitHeight + 22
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
                Cell { text: Messages.t("pdv:shiftSales.columns.number"); color: Theme.muted; Layout.preferredWidth: 90 }
                Cell { text: Messages.t("pdv:shiftSales.columns.time"); color: Theme.muted; Layout.preferredWidth: 60 }
                Cell { text: Messages.t("pdv:shiftSales.columns.items"); color: Theme.muted; Layout.preferredWidth: 50; horizontalAlignment: Text.AlignRight }
                Cell { text: Messages.t("pdv:shiftSales.columns.total"); color: Theme.muted; Layout.preferredWidth: 120; horizontalAlignment: Text.AlignRight }
                Cell { text: Messages.t("pdv:shiftSales.columns.payments"); color: Theme.muted; Layout.fillWidth: true }
                Cell { text: Messages.t("pdv:shiftSales.columns.note"); color: Theme.muted; Layout.preferredWidth: 150 }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.line }

            Cell {
                objectName: "shiftSalesEmpty"
                visible: list.count === 0
                text: shift.loaded ? Messages.t("pdv:shiftSales.empty") : Messages.t("pdv:shiftSales.loading")
                color: Theme.muted
                Layout.fillWidth: true
                Layout.margins: 16
                Accessible.ignored: false
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // Holds the focus: the arrows, Page Up/Down and Enter act on the selection.
            ListView {
                id: list
                objectName: "shiftSalesList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: shift.sales
                currentIndex: shift.currentIndex
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                boundsBehavior: Flickable.StopAtBounds
                highlightFollowsCurrentItem: false
                activeFocusOnTab: true
                Accessible.role: Accessible.Table
                Accessible.name: Messages.t("pdv:shiftSales.title")

                Keys.onPressed: (event) => {
                    switch (event.key) {
                    case Qt.Key_Down: shift.move(1); break
                    case Qt.Key_Up: shift.move(-1); break
                    case Qt.Key_PageDown: shift.moveByPage(1); break
                    case Qt.Key_PageUp: shift.moveByPage(-1); break
                    case Qt.Key_Return:
                    case Qt.Key_Enter: shift.openReceipt(); break
                    default: return
                    }
                    event.accepted = true
                }

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string number
                    required property string time
                    required property int itemCount
                    required property string total
                    required property string payments
                    required property string noteText
                    required property string noteTone
                    required property bool retrying
                    readonly property bool current: index === shift.currentIndex
                    readonly property color tone: noteTone === "ok" ? Theme.ok
                                                : noteTone === "warn" ? Theme.warn
                                                : noteTone === "crit" ? Theme.crit : Theme.muted
                    width: ListView.view.width
                    height: 40
                    color: current ? Theme.tint(Theme.accent, 0.14) : "transparent"
                    Accessible.role: Accessible.Row
                    Accessible.name: number + ", " + time + ", " + itemCount + ", " + total + ", "
                                     + payments + ", " + noteText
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
                        Cell { text: row.number; font.family: Theme.monoFont; font.weight: Font.DemiBold; Layout.preferredWidth: 90 }
                        Cell { text: row.time; font.family: Theme.monoFont; Layout.preferredWidth: 60 }
                        Cell { text: String(row.itemCount); horizontalAlignment: Text.AlignRight; font.family: Theme.monoFont; Layout.preferredWidth: 50 }
                        Cell { text: row.total; horizontalAlignment: Text.AlignRight; font.family: Theme.monoFont; Layout.preferredWidth: 120 }
                        Cell { text: row.payments; Layout.fillWidth: true }
                        Item {
                            Layout.preferredWidth: 150
                            implicitHeight: 26
                            Rectangle {
                                width: Math.min(parent.width, noteLabel.implicitWidth + 20)
                                height: parent.height
                                radius: height / 2
                                color: Theme.tint(row.tone, 0.16)
                                border.color: Theme.tint(row.tone, 0.5)
                                Cell {
                                    id: noteLabel
                                    anchors.centerIn: parent
                                    text: row.retrying ? Messages.t("pdv:receipt.fiscal.emitting") : row.noteText
                                    color: row.noteTone === "warn" && !Theme.dark ? Theme.warnText : row.tone
                                    font.pixelSize: Theme.baseFontPx - 2
                                    font.weight: Font.Bold
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Text {
        objectName: "shiftSalesReason"
        visible: text.length > 0
        text: shift.currentReason.length > 0 ? Messages.t("pdv:shiftSales.reason", { reason: shift.currentReason }) : ""
        color: Theme.crit
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ActionButton {
            objectName: "shiftSalesRetry"
            text: Messages.t("pdv:shiftSales.retry.action")
            keyName: "Ctrl+R"
            enabled: shift.canRetry
            Layout.fillWidth: false
            onClicked: shift.retry()
        }
        ActionButton {
            objectName: "shiftSalesPartialReading"
            visible: shift.canPrintPartialReading
            text: Messages.t("pdv:shiftSales.partialReading")
            keyName: "Ctrl+L"
            Layout.fillWidth: false
            onClicked: shift.printPartialReading()
        }
        // The outcome of the last retry, read out as it changes.
        Text {
            objectName: "shiftSalesNotice"
            text: shift.notice
            color: Theme.text
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
    }

    // The selected sale's receipt over the list, read as stored; it puts itself over the window.
    Loader {
        active: shift.receiptSaleId !== ""
        Layout.preferredWidth: 0
        Layout.preferredHeight: 0
        sourceComponent: ReceiptDialog {
            copy: true
            source: dialog.receipts
            printer: dialog.printer
            saleId: shift.receiptSaleId
            timeZone: shift.timeZone
            onClosed: shift.closeReceipt()
        }
    }
}
