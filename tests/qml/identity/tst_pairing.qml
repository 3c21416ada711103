import QtQuick
import QtTest
import Trelva.Pdv

// The pairing screen driven from the keyboard, as an installer uses it.
Item {
    id: scene
    width: 1024
    height: 960

    PairingScreen {
        id: screen
        anchors.fill: parent
    }

    TestCase {
        name: "PairingScreen"
        when: windowShown

        function child(name) {
            const found = findChild(screen, name)
            verify(found, name)
            return found
        }
        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }
        function replaceText(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            typeText(text)
        }

        function test_1_keyboardFlow() {
            const code = child("codeField")
            const name = child("nameField")
            const error = child("pairingError")
            tryVerify(() => code.activeFocus, 1000, "the code field has the focus on opening")

            typeText("abcdilou2345")
            compare(code.text, "ABCD-2345")
            compare(screen.model.code, "ABCD-2345")

            keyClick(Qt.Key_Return)
            verify(name.activeFocus, "Enter in the code field moves to the name")
            verify(!error.visible, "and does not submit")

            replaceText(code, "")
            replaceText(child("serverField"), "ftp://loja.com.br")
            keyClick(Qt.Key_Return)
            verify(error.visible)
            compare(error.text, "Informe o código no formato XXXX-XXXX. "
                    + "Informe o nome do caixa (até 60 caracteres). "
                    + "Endereço do servidor inválido: use https://… (http:// só para localhost ou 127.0.0.1).")
            compare(error.Accessible.role, Accessible.AlertMessage)
            verify(code.invalid, "the code field is marked invalid while the error shows")

            name.forceActiveFocus()
            typeText("x".repeat(61))
            compare(name.text.length, 60)
        }

        function test_2_notices_data() {
            return [
                { tag: "none", notice: "", text: "" },
                { tag: "revoked", notice: "revoked", text: "Este terminal foi desativado. Procure o gerente." },
                { tag: "not_recognized", notice: "not_recognized",
                  text: "Este terminal não está mais pareado. Gere um novo código no painel e pareie de novo." }
            ]
        }
        function test_2_notices(data) {
            screen.notice = data.notice
            const notice = child("pairingNotice")
            compare(notice.visible, data.text.length > 0)
            compare(notice.Accessible.name, data.text)
            compare(notice.Accessible.role, Accessible.AlertMessage)
        }
    }
}
