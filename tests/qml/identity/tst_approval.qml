import QtQuick
import QtTest
import Trelva.Pdv

// The approval dialog over a screen: the code field takes the focus, Escape cancels and gives
// the focus back, and an incomplete form is refused without a check.
Item {
    id: scene
    width: 1024
    height: 900

    property int cancels: 0

    FocusScope {
        anchors.fill: parent
        focus: true

        TextInput {
            id: outside
            width: 200
            height: 40
            focus: true
        }
    }

    Component {
        id: dialogComponent
        ApprovalDialog {
            kind: "withdrawal"
            detail: "Sangria acima do valor de alerta da loja."
            onCancelled: {
                scene.cancels++
                destroy()
            }
        }
    }

    TestCase {
        name: "ApprovalDialog"
        when: windowShown

        function init() {
            scene.cancels = 0
            outside.forceActiveFocus()
        }
        function openDialog() {
            const dialog = createTemporaryObject(dialogComponent, scene)
            verify(dialog !== null)
            const code = findChild(dialog, "supervisorCodeField")
            tryVerify(() => code.activeFocus, 1000, "the code field has the focus on opening")
            return dialog
        }
        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }

        function test_escapeCancelsAndGivesTheFocusBack() {
            const dialog = openDialog()
            compare(dialog.title, "Aprovação do supervisor: sangria")
            verify(findChild(dialog, "approvalDetail").visible)
            keyClick(Qt.Key_Escape)
            compare(scene.cancels, 1)
            tryVerify(() => outside.activeFocus, 1000, "the focus returns to the screen")
        }

        function test_enterWithEmptyFieldsAsksForBoth() {
            const dialog = openDialog()
            const code = findChild(dialog, "supervisorCodeField")
            const pin = findChild(dialog, "supervisorPinField")
            const error = findChild(dialog, "approvalError")
            typeText("9a0")
            compare(code.text, "90")
            keyClick(Qt.Key_Return)
            verify(error.visible)
            compare(error.text, "Informe o código e o PIN do supervisor.")
            compare(error.Accessible.role, Accessible.AlertMessage)
            compare(findChild(dialog, "approveButton").text, "Aprovar")
            compare(pin.echoMode, TextInput.Password)
            compare(pin.Accessible.description, "O PIN tem 6 dígitos (só números).")
        }
    }
}
