import QtQuick
import QtTest
import Trelva.Pdv

// The receipt dialog from the keyboard: without a readable receipt it holds only its title and
// "Nova venda"; Escape, like the button, tells its caller once and gives the focus back.
Item {
    id: scene
    width: 1024
    height: 900

    property int closings: 0

    TextInput {
        id: outside
        width: 200
        height: 40
        focus: true
    }

    Component {
        id: receiptComponent
        ReceiptDialog {
            saleId: "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4b00"
            onClosed: {
                scene.closings++
                destroy()
            }
        }
    }

    TestCase {
        name: "ReceiptDialog"
        when: windowShown

        function init() {
            scene.closings = 0
            outside.forceActiveFocus()
        }

        function test_emptyUntilLoadedAndEscapeStartsTheNextSale() {
            const dialog = createTemporaryObject(receiptComponent, scene)
            verify(dialog !== null)
            compare(dialog.title, "Cupom (pré-visualização)")
            compare(dialog.closeLabel, "Nova venda")
            verify(!dialog.model.loaded)
            verify(!findChild(dialog, "receiptStore").visible, "no receipt rows before it loads")
            verify(findChild(dialog, "dialogCloseButton").activeFocus, "\"Nova venda\" has the focus")
            keyClick(Qt.Key_Escape)
            tryCompare(scene, "closings", 1)
            tryVerify(() => outside.activeFocus, 1000, "the focus returns to the sale screen")
        }
    }
}
