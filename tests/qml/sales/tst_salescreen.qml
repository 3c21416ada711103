import QtQuick
import QtTest
import Trelva.Pdv

// The sale screen from the keyboard over the sample catalogue, with key times and the scanner
// check's timer moved by the test: scanner bursts against typing, Tab after a scan, the
// multiplier, unknown codes, and the function keys (and Ctrl+H) with and without a dialog open.
Item {
    id: scene
    width: 1280
    height: 800

    readonly property string beerEan: "7891000100110"  // priced in every store

    Component {
        id: screenComponent
        SaleScreen {
            anchors.fill: parent
            model: testSale.newModel()
            functionKeys: testSale.functionKeys
            catalog: testCatalog
        }
    }

    Component {
        id: givenModelComponent
        SaleScreen {
            anchors.fill: parent
            functionKeys: testSale.functionKeys
            catalog: testCatalog
        }
    }

    TestCase {
        name: "SaleScreen"
        when: windowShown

        property var screen: null
        property var model: null
        property var scanField: null

        function init() {
            screen = createTemporaryObject(screenComponent, scene)
            model = screen.model
            scanField = findChild(screen, "scanField")
            tryVerify(() => scanField.activeFocus, 1000, "the scan field has the focus on opening")
        }
        // Each key gapMs after the previous one.
        function typeKeys(text, gapMs) {
            for (let i = 0; i < text.length; ++i) {
                if (i > 0)
                    testSale.advance(gapMs)
                keyClick(text[i])
            }
        }
        function lineCount() { return model.items.rowCount() }

        function test_scannerBurstAddsAfterTheQuietTimeAndTypingWaitsForEnter() {
            typeKeys(scene.beerEan, 5)
            testSale.advance(79)
            wait(0)
            compare(lineCount(), 0)
            testSale.advance(1)
            tryCompare(model.items, "count", 1)
            compare(scanField.text, "")
            compare(findChild(screen, "saleNotice").text, "Cerveja Pilsen Lata 350ml adicionado.")

            typeKeys(scene.beerEan, 150)
            testSale.advance(500)
            wait(20)
            compare(lineCount(), 1, "a person's typing is not a scan")
            keyClick(Qt.Key_Return)
            tryCompare(model.items, "count", 2)
        }

        function test_tabAfterAScanAddsAndKeepsTheFocus() {
            typeKeys(scene.beerEan, 150)
            keyClick(Qt.Key_Tab)
            tryCompare(model.items, "count", 1)
            verify(scanField.activeFocus)
            typeKeys("arroz", 150)
            keyClick(Qt.Key_Tab)
            verify(!scanField.activeFocus, "Tab moves on when the text is not a barcode")
        }

        function test_multiplierThenScanGivesThreeAndResetsToOne() {
            typeKeys("3*", 150)
            keyClick(Qt.Key_Return)
            compare(findChild(screen, "quantityField").text, "3")
            compare(findChild(screen, "saleNotice").text, "Quantidade 3: leia o código.")
            typeKeys(scene.beerEan, 5)
            testSale.advance(80)
            tryCompare(model.items, "count", 1)
            compare(model.items.data(model.items.index(0, 0), Qt.UserRole + 5), "3")
            compare(findChild(screen, "quantityField").text, "1")
        }

        function test_unknownCodeOpensTheSearchWithIt() {
            typeKeys("7890000000000", 150)
            keyClick(Qt.Key_Return)
            tryCompare(model, "dialog", SaleScreenModel.Catalog)
            const query = findChild(screen, "catalogQueryField")
            tryVerify(() => query && query.activeFocus)
            compare(query.text, "7890000000000")
            keyClick(Qt.Key_Escape)
            tryCompare(model, "dialog", SaleScreenModel.None)
            tryVerify(() => scanField.activeFocus, 1000, "the focus returns to the scan field")
        }

        function test_escGivesUpAWeighing() {
            const weighing = testSale.newWeighingModel()
            const weighed = createTemporaryObject(givenModelComponent, scene, { model: weighing })
            const field = findChild(weighed, "scanField")
            tryVerify(() => field.activeFocus)
            weighing.editScan("00123")  // cheese sold by the kilo, no quantity typed
            weighing.submitScan()
            tryCompare(weighing, "weighing", true)
            verify(testSale.scaleWaiting)
            compare(weighing.notice, "Pesando…")
            keyClick(Qt.Key_Escape)
            tryCompare(weighing, "weighing", false)
            verify(!testSale.scaleWaiting, "the scale is no longer asked")
            compare(weighing.notice, "Pesagem cancelada.")
            compare(weighing.items.rowCount(), 0)
            tryVerify(() => field.activeFocus, 1000, "the focus stays in the scan field")
        }

        function test_aPausedScreenLeavesTheFocusWhereItIsUntilResumed() {
            const resumed = testSale.newModel()
            resumed.paused = true
            const under = createTemporaryObject(givenModelComponent, scene, { model: resumed })
            const underField = findChild(under, "scanField")
            verify(scanField.activeFocus, "the focus stays where it was (the receipt, in the till)")
            verify(!underField.activeFocus)
            resumed.paused = false
            tryVerify(() => underField.activeFocus, 1000, "resumed, the scan field takes the focus")
        }

        function test_functionKeys() {
            keyClick(Qt.Key_F5)
            compare(findChild(screen, "saleNotice").text, "Adicione ao menos um item para pagar.")
            compare(model.dialog, SaleScreenModel.None)

            testSale.holdKey(scene.Window.window, Qt.Key_F2, 5)
            compare(model.dialog, SaleScreenModel.Catalog)
            compare(model.catalogMode, "search")
            const loader = findChild(screen, "dialogLoader")
            const dialog = loader.item
            keyClick(Qt.Key_F1)
            keyClick(Qt.Key_F3)
            compare(loader.item, dialog, "F-keys do nothing while a dialog is open")
            compare(model.catalogMode, "search")
            keyClick(Qt.Key_Escape)
            tryCompare(model, "dialog", SaleScreenModel.None)

            keyClick(Qt.Key_F1)
            compare(model.dialog, SaleScreenModel.Help)
            keyClick(Qt.Key_H, Qt.ControlModifier)
            compare(model.dialog, SaleScreenModel.Help, "Ctrl+H waits like a function key")
            model.closeDialog()
            tryVerify(() => scanField.activeFocus)

            // From the scan field, its text kept: the shift's sales (the workspace's dialog).
            keyClick("7")
            keyClick(Qt.Key_H, Qt.ControlModifier)
            compare(model.dialog, SaleScreenModel.ShiftSales)
            compare(scanField.text, "7")
        }

        function test_theFiveHundredAndFirstLineIsRefused() {
            for (let i = 0; i < 500; ++i) {
                model.editScan(scene.beerEan)
                model.submitScan()
            }
            tryCompare(model.items, "count", 500, 20000)
            typeKeys(scene.beerEan, 150)
            keyClick(Qt.Key_Return)
            tryCompare(findChild(screen, "saleNotice"), "text",
                       "A venda já tem 500 itens, o máximo de uma venda. Pague esta venda e continue em outra.")
            compare(lineCount(), 500)
            compare(scanField.text, scene.beerEan)
            compare(scanField.selectedText, scene.beerEan, "selected so the next scan replaces it")
        }
    }
}
