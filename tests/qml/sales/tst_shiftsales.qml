import QtQuick
import QtTest
import Trelva.Pdv

// The shift's sales from the keyboard over canned sales: the list takes the focus, the arrows
// and Page Up/Down move the selection, Enter opens the sale's receipt as a copy over the list
// and Esc closes it back to the list, Ctrl+R sends a pending note again, and Esc leaves.
Item {
    id: scene
    width: 1366
    height: 768

    property int closings: 0

    TextInput {
        id: outside
        width: 200
        height: 40
        focus: true
    }

    Component {
        id: dialogComponent
        ShiftSalesDialog {
            source: testSale.newShiftSales(30)
            timeZone: "America/Sao_Paulo"
            onClosed: {
                scene.closings++
                destroy()
            }
        }
    }

    TestCase {
        name: "ShiftSalesDialog"
        when: windowShown

        property var dialog: null
        property var model: null
        property var list: null

        function init() {
            scene.closings = 0
            outside.forceActiveFocus()
            dialog = createTemporaryObject(dialogComponent, scene)
            model = dialog.model
            list = findChild(dialog, "shiftSalesList")
            tryVerify(() => model.loaded && list.activeFocus, 2000, "the list has the focus, read")
        }

        function test_keysMoveTheSelectionAndEnterOpensTheReceiptAsACopy() {
            compare(dialog.title, "Vendas do turno")
            compare(model.currentIndex, 0)
            compare(list.count, 30)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(model.currentIndex, 2)
            keyClick(Qt.Key_Up)
            compare(model.currentIndex, 1)
            verify(model.pageRows > 1)
            keyClick(Qt.Key_PageDown)
            compare(model.currentIndex, 1 + model.pageRows)
            keyClick(Qt.Key_PageUp)
            keyClick(Qt.Key_PageUp)
            compare(model.currentIndex, 0)

            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(model.receiptSaleId, "0190a1b2-c3d4-7e5f-8a9b-000000000029", "sale 29, the second newest")
            const receipt = findChild(dialog, "receiptModel")
            verify(receipt !== null && receipt.copy, "the receipt opens as a copy")
            tryVerify(() => !list.activeFocus)
            keyClick(Qt.Key_Escape)
            compare(model.receiptSaleId, "", "Esc closes the receipt only")
            compare(scene.closings, 0)
            tryVerify(() => list.activeFocus, 1000, "the focus returns to the list")

            keyClick(Qt.Key_Escape)
            tryCompare(scene, "closings", 1)
            tryVerify(() => outside.activeFocus, 1000, "the focus returns to the sale screen")
        }

        function test_ctrlRSendsThePendingNoteAgainAndTheRowFollows() {
            // Sale 30 is pending (every fifth), sale 28 authorised.
            compare(findChild(dialog, "shiftSalesRetry").enabled, true)
            keyClick(Qt.Key_R, Qt.ControlModifier)
            tryCompare(findChild(dialog, "shiftSalesNotice"), "text", "NFC-e da venda 000.030 autorizada.")
            verify(!model.canRetry)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            verify(!model.canRetry, "an authorised note is not sent again")
            verify(!findChild(dialog, "shiftSalesPartialReading").visible,
                   "no partial reading without its action")
        }
    }
}
