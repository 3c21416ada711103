import QtQuick
import QtTest
import Trelva.Pdv

// The sale dialogs from the keyboard, over the sample catalogue: the catalogue dialog's
// arrows, Page, Home, End and Enter; Escape closes each dialog without an answer and gives the
// focus back.
Item {
    id: scene
    width: 1024
    height: 900

    property int picks: 0
    property int answers: 0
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
        id: searchComponent
        CatalogDialog {
            catalog: testCatalog
            mode: "search"
            initialQuery: "arroz"
            onPicked: scene.picks++
            onCancelled: {
                scene.cancels++
                destroy()
            }
        }
    }
    Component {
        id: discountComponent
        DiscountDialog {
            onAnswered: scene.answers++
            onCancelled: {
                scene.cancels++
                destroy()
            }
        }
    }
    Component {
        id: customerComponent
        CustomerDialog {
            onAnswered: scene.answers++
            onCancelled: {
                scene.cancels++
                destroy()
            }
        }
    }
    Component {
        id: cancelItemComponent
        CancelItemDialog {
            position: 2
            name: "Arroz Branco 5kg"
            onConfirmed: scene.answers++
            onCancelled: {
                scene.cancels++
                destroy()
            }
        }
    }
    Component {
        id: helpComponent
        HelpDialog {
            onCloseRequested: {
                scene.cancels++
                destroy()
            }
        }
    }

    Component {
        id: helpWithReportComponent
        HelpDialog {
            supportReport: testSupportReport
            onCloseRequested: destroy()
        }
    }

    TestCase {
        name: "SaleDialogs"
        when: windowShown

        function init() {
            scene.picks = 0
            scene.answers = 0
            scene.cancels = 0
            outside.forceActiveFocus()
        }
        function open(component, focusedName) {
            const dialog = createTemporaryObject(component, scene)
            verify(dialog !== null)
            const focused = findChild(dialog, focusedName)
            tryVerify(() => focused.activeFocus, 1000, focusedName + " has the focus on opening")
            return dialog
        }
        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }

        function test_catalogueKeysMoveTheHighlightAndEnterPicks() {
            const dialog = open(searchComponent, "catalogQueryField")
            const field = findChild(dialog, "catalogQueryField")
            compare(dialog.title, "Buscar produto (F2)")
            compare(field.Accessible.role, Accessible.ComboBox)
            compare(field.cursorPosition, 5, "the caret at the end of the initial query")
            tryCompare(dialog.model.results, "length", 8)
            const steps = [[Qt.Key_Down, 1], [Qt.Key_PageDown, 6], [Qt.Key_End, 7],
                           [Qt.Key_PageUp, 2], [Qt.Key_Home, 0], [Qt.Key_Up, 0]]
            for (const [key, index] of steps) {
                keyClick(key)
                compare(dialog.model.highlightedIndex, index)
            }
            keyClick(Qt.Key_Down)
            compare(findChild(dialog, "catalogResults").currentIndex, 1)
            keyClick(Qt.Key_Return)
            tryCompare(scene, "picks", 1)
        }

        function test_catalogueRefreshesAsLettersAreTyped() {
            const dialog = open(searchComponent, "catalogQueryField")
            tryCompare(dialog.model.results, "length", 8)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            typeText("vaso")
            tryCompare(dialog.model.results, "length", 1)
            compare(dialog.model.results[0].name, "Vaso de Barro")
            typeText("x")
            tryCompare(findChild(dialog, "catalogMessage"), "text", "Nenhum produto encontrado.")
        }

        function test_escapeClosesEachDialogWithoutAnAnswer() {
            const dialogs = [[searchComponent, "catalogQueryField"],
                             [discountComponent, "discountKind"],
                             [customerComponent, "customerCpf"],
                             [cancelItemComponent, "cancelItemConfirm"]]
            for (const [component, focused] of dialogs) {
                open(component, focused)
                keyClick(Qt.Key_Escape)
                tryVerify(() => outside.activeFocus, 1000, "the focus returns to the screen")
            }
            compare(scene.cancels, dialogs.length)
            compare(scene.answers, 0)
            compare(scene.picks, 0)
        }

        function test_discountKindByArrowsAndPercentRule() {
            const dialog = open(discountComponent, "discountKind")
            dialog.model.subtotalCents = 5000
            compare(findChild(dialog, "discountSubtotal").text, "Total a pagar: R$ 50,00")
            keyClick(Qt.Key_Down)
            compare(dialog.model.kind, "percent")
            keyClick(Qt.Key_Tab)
            const percent = findChild(dialog, "discountPercent")
            verify(percent.activeFocus)
            typeText("0")
            keyClick(Qt.Key_Return)
            compare(findChild(dialog, "discountError").text, "Percentual inválido. Use de 0,01 a 100.")
            compare(scene.answers, 0)
            keyClick(Qt.Key_Backspace)
            typeText("0012,345")
            compare(percent.text, "12,34")
            compare(findChild(dialog, "discountError").text, "")
            keyClick(Qt.Key_Return)
            compare(scene.answers, 1)
        }

        function test_customerMaskAndCancelItemQuestion() {
            const dialog = open(customerComponent, "customerCpf")
            typeText("52998224725")
            compare(findChild(dialog, "customerCpf").text, "529.982.247-25")
            keyClick(Qt.Key_Return)
            compare(scene.answers, 1)
            dialog.destroy()
            tryVerify(() => outside.activeFocus, 1000, "the focus returns to the screen")

            const cancel = open(cancelItemComponent, "cancelItemConfirm")
            compare(findChild(cancel, "cancelItemQuestion").text, "Cancelar o item 2: Arroz Branco 5kg?")
            keyClick(Qt.Key_Return)
            compare(scene.answers, 2)
        }

        function test_helpListsAllTwelveKeysThenCtrlH() {
            const dialog = createTemporaryObject(helpComponent, scene)
            const list = findChild(dialog, "helpShortcuts")
            compare(list.children.length - 1, 13)  // the rows and their repeater
            compare(list.children[12].Accessible.name, "Ctrl+H Vendas do turno, Ativo")
            compare(dialog.title, "Atalhos do teclado")
            verify(!findChild(dialog, "supportReportButton").visible)
            verify(!findChild(dialog, "supportReportNotice").visible)
        }

        function test_helpWritesTheSupportReportWithItsKey() {
            testSupportReport.reset()
            const dialog = createTemporaryObject(helpWithReportComponent, scene)
            const button = findChild(dialog, "supportReportButton")
            const notice = findChild(dialog, "supportReportNotice")
            verify(button.visible)
            verify(!notice.visible)
            keyClick(Qt.Key_S, Qt.ControlModifier | Qt.ShiftModifier)
            compare(testSupportReport.writes, 1)
            verify(notice.visible)
            compare(notice.text, "Relatório de suporte salvo em /home/caixa/Documentos/r.json")
            compare(notice.Accessible.role, Accessible.AlertMessage)
        }
    }
}
