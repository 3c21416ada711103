import QtQuick
import QtTest
import Trelva.Pdv

// The operator-login screen driven from the keyboard and the on-screen keypad, over the phase
// machine of a paired terminal whose server is out of reach. Each case opens a screen of its
// own, so that none depends on what another left behind.
Item {
    id: scene
    width: 1024
    height: 900

    Component {
        id: loginScreen
        LoginScreen {
            anchors.fill: parent
            access: testAccess
        }
    }

    TestCase {
        name: "LoginScreen"
        when: windowShown

        property LoginScreen screen

        function init() {
            screen = createTemporaryObject(loginScreen, scene)
            verify(screen)
            tryVerify(() => child("operatorCodeField").activeFocus, 1000,
                      "the code field has the focus on opening")
        }

        function child(name) {
            const found = findChild(screen, name)
            verify(found, name)
            return found
        }
        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }
        function clickKey(name) {
            mouseClick(child(name))
        }

        function test_keyboardFlow() {
            const code = child("operatorCodeField")
            const pin = child("pinField")
            typeText("1a2b")
            compare(code.text, "12")
            compare(screen.model.operatorCode, "12")

            keyClick(Qt.Key_Return)
            verify(pin.activeFocus, "Enter in the code field moves to the PIN")
            verify(!child("loginError").visible, "and does not submit")
            compare(pin.echoMode, TextInput.Password)

            typeText("12x3")
            compare(screen.model.pin, "123")
            keyClick(Qt.Key_Escape)
            compare(pin.text, "", "Escape empties the PIN")
            verify(pin.activeFocus)
        }

        function test_keypadKeepsTheFocusInTheField() {
            const code = child("operatorCodeField")
            const pin = child("pinField")
            pin.forceActiveFocus()
            clickKey("keypad4")
            clickKey("keypad2")
            compare(screen.model.pin, "42")
            verify(pin.activeFocus, "the keypad does not take the focus")
            clickKey("keypadBackspace")
            compare(screen.model.pin, "4")
            compare(child("keypadBackspace").Accessible.name, "Apagar")

            code.forceActiveFocus()
            clickKey("keypadClear")
            compare(screen.model.operatorCode, "")
            clickKey("keypad7")
            compare(code.text, "7")
            compare(screen.model.pin, "4", "the PIN is left alone")
            verify(code.activeFocus)
        }

        function test_sixthDigitWithAShortCodeWaitsForEnter() {
            const code = child("operatorCodeField")
            const pin = child("pinField")
            const error = child("loginError")
            typeText("12")
            keyClick(Qt.Key_Return)
            typeText("123456")
            compare(pin.text, "123456")
            verify(!error.visible, "no submission with a 2-digit code")

            keyClick(Qt.Key_Return)
            tryVerify(() => error.visible, 5000, "the login answers")
            compare(error.text, "Informe o código do operador (3 a 6 dígitos).")
            compare(error.Accessible.role, Accessible.AlertMessage)
            verify(code.activeFocus, "the focus goes to the code")
            compare(pin.text, "", "the PIN is emptied")
            verify(code.invalid)
            compare(child("submitButton").text, "Entrar")
        }
    }
}
