import QtQuick
import QtTest
import Trelva.Pdv

// The dialog keeps the keyboard: Escape closes only the dialog, Tab cycles inside it, and the
// focus goes back where it was when the dialog closes.
Item {
    id: scene
    width: 1024
    height: 700

    property int outerEscapes: 0
    property int closes: 0

    // The screen behind the dialog, with its own Escape handling and a field holding the focus.
    FocusScope {
        id: screen
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: scene.outerEscapes++

        TextInput {
            id: field
            width: 200
            height: 40
            focus: true
        }
    }

    Component {
        id: dialogComponent
        ModalDialog {
            title: "Ajuda"
            onCloseRequested: {
                scene.closes++
                destroy()
            }
            PrimaryButton {
                objectName: "first"
                text: "Primeiro"
            }
            PrimaryButton {
                objectName: "second"
                text: "Segundo"
            }
        }
    }

    // A small part of the window, as a screen between the top and status bars is.
    Item {
        id: corner
        x: 40
        y: 56
        width: 300
        height: 200
    }

    Component {
        id: longDialogComponent
        ModalDialog {
            title: "Cupom"
            closeLabel: "Nova venda"
            focusCloseButton: true
            onCloseRequested: {
                scene.closes++
                destroy()
            }
            Rectangle {
                objectName: "tallContent"
                implicitWidth: 400
                implicitHeight: 2000
                color: "transparent"
            }
        }
    }

    TestCase {
        name: "ModalDialog"
        when: windowShown

        function init() {
            scene.outerEscapes = 0
            scene.closes = 0
            field.forceActiveFocus()
        }

        function openDialog() {
            const dialog = createTemporaryObject(dialogComponent, scene)
            verify(dialog !== null)
            return dialog
        }

        function test_escapeClosesOnlyTheDialog() {
            const dialog = openDialog()
            verify(!field.activeFocus, "the dialog takes the focus")
            keyClick(Qt.Key_Escape)
            compare(scene.closes, 1)
            compare(scene.outerEscapes, 0)
            wait(0)
            verify(field.activeFocus, "the focus returns to the field")
            keyClick(Qt.Key_Escape)
            compare(scene.outerEscapes, 1, "without a dialog the screen sees Escape")
        }

        function test_tabCyclesInsideTheDialog() {
            const dialog = openDialog()
            const first = findChild(dialog, "first")
            const second = findChild(dialog, "second")
            keyClick(Qt.Key_Tab)
            verify(first.activeFocus, "Tab from the card reaches the first control")
            keyClick(Qt.Key_Tab)
            verify(second.activeFocus)
            keyClick(Qt.Key_Tab)
            compare(scene.Window.activeFocusItem.text, "Fechar", "then the close button")
            keyClick(Qt.Key_Tab)
            verify(first.activeFocus, "Tab on the last control goes to the first")
            keyClick(Qt.Key_Backtab)
            compare(scene.Window.activeFocusItem.text, "Fechar", "Shift+Tab on the first goes to the last")
            verify(!field.activeFocus)
        }

        function test_coversTheWholeWindowWhereverItIsOpened() {
            const dialog = createTemporaryObject(dialogComponent, corner)
            compare(dialog.width, scene.width)
            compare(dialog.height, scene.height)
            const origin = dialog.mapToItem(scene, 0, 0)
            compare(origin.x, 0)
            compare(origin.y, 0)
        }

        function test_keysScrollALongContentWhileTheCloseButtonKeepsTheFocus() {
            const dialog = createTemporaryObject(longDialogComponent, scene)
            const close = findChild(dialog, "dialogCloseButton")
            verify(close.activeFocus, "the close button has the focus on opening")
            verify(dialog.scrollableHeight > 0)
            compare(dialog.scrollY, 0)
            keyClick(Qt.Key_Down)
            verify(dialog.scrollY > 0, "Arrow Down scrolls")
            const afterLine = dialog.scrollY
            keyClick(Qt.Key_PageDown)
            verify(dialog.scrollY > afterLine + 100, "Page Down scrolls by a page")
            keyClick(Qt.Key_End)
            compare(dialog.scrollY, dialog.scrollableHeight)
            keyClick(Qt.Key_Up)
            verify(dialog.scrollY < dialog.scrollableHeight)
            keyClick(Qt.Key_Home)
            compare(dialog.scrollY, 0)
            verify(close.activeFocus, "scrolling leaves the focus on the button")
            keyClick(Qt.Key_Return)
            compare(scene.closes, 1)
        }

        function test_theCloseButtonStaysInSightOverALongContent() {
            const dialog = createTemporaryObject(longDialogComponent, scene)
            verify(dialog.scrollableHeight > 0)
            const close = findChild(dialog, "dialogCloseButton")
            const bottom = close.mapToItem(scene, 0, close.height).y
            verify(bottom <= scene.height, "the close button ends inside the window: " + bottom)
            keyClick(Qt.Key_End)
            compare(close.mapToItem(scene, 0, close.height).y, bottom, "and stays there scrolled")
        }

        function test_closeButtonReadsFecharAndCloses() {
            const dialog = openDialog()
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            compare(scene.closes, 1)
        }
    }
}
