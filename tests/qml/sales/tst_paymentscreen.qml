import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Trelva.Pdv

// The payment screen from the keyboard, over the test terminal's sale service and simulated
// devices: digits in the method group, Backspace for the last payment, F10 to finalize and Esc
// to cancel a Pix charge or go back.
Item {
    id: scene
    width: 1280
    height: 800

    // A control outside the screen, as the status bar's rejection badge is.
    Button {
        id: outside
        objectName: "outside"
        text: "fora"
        z: 10
    }

    Component {
        id: screenComponent
        PaymentScreen {
            anchors.fill: parent
            model: testPayment.newModel(8750)
            functionKeys: testSale.functionKeys
        }
    }

    TestCase {
        name: "PaymentScreen"
        when: windowShown

        property var screen: null
        property var model: null

        function init() {
            screen = createTemporaryObject(screenComponent, scene)
            model = screen.model
            tryVerify(() => findChild(screen, "method1").activeFocus, 1000,
                      "the cash button has the focus on opening")
        }
        function amountField() { return findChild(screen, "amountField") }

        function test_digitsChooseAMethodAndEnterAddsItsAmount() {
            keyClick("2")
            compare(model.methodIndex, 1)
            verify(amountField().activeFocus, "the amount field follows the choice")
            findChild(screen, "method1").forceActiveFocus()
            keyClick("6")
            compare(model.methodIndex, 5)
            findChild(screen, "method1").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(model.methodIndex, 0)
            verify(amountField().activeFocus)
            keyClick(Qt.Key_Return)
            compare(testPayment.entryCount(model), 1)
            compare(model.remainingText, "R$ 0,00")
            verify(findChild(screen, "method1").activeFocus, "back on the checked method")
        }

        function test_backspaceInTheGroupRemovesTheLastPayment() {
            keyClick("6")
            for (let i = 0; i < 4; ++i)
                keyClick(Qt.Key_Backspace)  // the amount field empties digit by digit
            for (const digit of "1000")
                keyClick(digit)
            compare(model.amountCents, 1000)
            keyClick(Qt.Key_Return)
            compare(testPayment.entryCount(model), 1)
            compare(model.remainingText, "R$ 77,50")
            keyClick(Qt.Key_Backspace)
            compare(testPayment.entryCount(model), 0)
            compare(model.amountCents, 8750)
        }

        function test_f10FinalizesAndEscGoesBack() {
            const completed = createTemporaryObject(signalSpy, scene,
                                                    { target: model, signalName: "saleCompleted" })
            const back = createTemporaryObject(signalSpy, scene,
                                               { target: model, signalName: "backRequested" })
            keyClick(Qt.Key_F10)
            compare(findChild(screen, "paymentError").text, "Os pagamentos ainda não fecham o total.")
            keyClick(Qt.Key_F5)
            compare(back.count, 0, "other function keys do nothing")
            keyClick(Qt.Key_Escape)
            compare(back.count, 1)
            keyClick(Qt.Key_Return)  // the focused cash button: to the amount
            keyClick(Qt.Key_Return)  // records the total in cash
            keyClick(Qt.Key_F10)
            tryCompare(completed, "count", 1, 5000)
        }

        function isInside(item, ancestor) {
            for (let node = item; node; node = node.parent)
                if (node === ancestor)
                    return true
            return false
        }

        function test_tabGoesRoundTheScreensOwnControls() {
            for (let i = 0; i < 20; ++i) {
                keyClick(Qt.Key_Tab)
                verify(isInside(scene.Window.activeFocusItem, screen), "Tab " + (i + 1))
            }
            for (let i = 0; i < 20; ++i) {
                keyClick(Qt.Key_Backtab)
                verify(isInside(scene.Window.activeFocusItem, screen), "Shift+Tab " + (i + 1))
            }
            outside.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(isInside(scene.Window.activeFocusItem, screen), "Tab from outside comes back")
        }

        function test_escCancelsThePixChargeWhereverTheFocusIs() {
            keyClick("2")
            keyClick(Qt.Key_Return)
            verify(model.pixShown)
            outside.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(!model.pixShown, "Esc from outside the screen cancels the charge")
        }

        function test_escClosesThePixChargeFirst() {
            const back = createTemporaryObject(signalSpy, scene,
                                               { target: model, signalName: "backRequested" })
            keyClick("2")
            keyClick(Qt.Key_Return)
            verify(model.pixShown)
            tryVerify(() => findChild(screen, "pixConfirm").activeFocus)
            keyClick(Qt.Key_F10)
            verify(model.pixShown, "F10 waits while the charge is shown")
            keyClick(Qt.Key_Escape)
            verify(!model.pixShown)
            compare(back.count, 0)
            verify(amountField().activeFocus)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
