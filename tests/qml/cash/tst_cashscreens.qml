import QtQuick
import QtTest
import Trelva.Pdv

// The cash screens from the keyboard over the terminal's open session: F10 walks the closing
// steps and Esc walks them back to the sale screen, keeping the typed count; Enter in the count
// gives it; Esc closes the movement dialog without recording.
Item {
    id: scene
    width: 1200
    height: 800

    property int backToSale: 0
    property int movementCancels: 0
    property int movementsRecorded: 0

    FocusScope {
        anchors.fill: parent
        focus: true

        // A control outside the screen that Tab would reach, as the status bar's badge is.
        TextInput {
            id: outside
            width: 200
            height: 40
            focus: true
            activeFocusOnTab: true
        }
    }

    Component {
        id: closingComponent
        ClosingFlowScreen {
            anchors.fill: parent
            desk: testCashDesk
            functionKeys: testFunctionKeys
            onBackToSale: {
                scene.backToSale++
                destroy()
            }
        }
    }
    Component {
        id: movementComponent
        MovementDialog {
            desk: testCashDesk
            onRecorded: scene.movementsRecorded++
            onCancelled: {
                scene.movementCancels++
                destroy()
            }
        }
    }

    TestCase {
        name: "CashScreens"
        when: windowShown

        function stepOf(screen) {
            return ["movements", "count", "review", "done"][screen.model.step]
        }

        function test_f10_walks_the_steps_and_esc_walks_back() {
            const screen = createTemporaryObject(closingComponent, scene)
            tryVerify(() => screen.model.summaryLoaded)
            compare(stepOf(screen), "movements")

            keyClick(Qt.Key_F10)
            compare(stepOf(screen), "count")
            const cashField = findChild(screen, "count_cash")
            tryVerify(() => cashField.activeFocus, 1000, "the cash count takes the focus")
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_2)
            compare(screen.model.cashCents, 42)
            compare(findChild(screen, "expected_cash").text, "oculto")

            keyClick(Qt.Key_Return)
            tryCompare(screen.model, "step", ClosingFlowModel.Review)
            compare(findChild(screen, "expected_cash").text, "R$ 100,00")

            keyClick(Qt.Key_Escape)
            compare(stepOf(screen), "count")
            compare(screen.model.cashCents, 42)
            keyClick(Qt.Key_Escape)
            compare(stepOf(screen), "movements")
            keyClick(Qt.Key_F10)
            compare(screen.model.cashCents, 42, "the count is kept across the steps")
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_Escape)
            compare(scene.backToSale, 1)
        }

        function test_f10_and_esc_belong_to_the_approval_dialog_over_the_review() {
            const screen = createTemporaryObject(closingComponent, scene)
            tryVerify(() => screen.model.summaryLoaded)
            keyClick(Qt.Key_F10)
            keyClick(Qt.Key_Return)  // nothing counted: R$ 100,00 short
            tryCompare(screen.model, "step", ClosingFlowModel.Review)
            keyClick(Qt.Key_F10)
            verify(screen.model.approvalOpen)
            verify(findChild(screen, "closingApproval"))
            keyClick(Qt.Key_F10)
            verify(screen.model.approvalOpen, "F10 does nothing while the supervisor is asked")
            keyClick(Qt.Key_Escape)
            verify(!screen.model.approvalOpen)
            compare(stepOf(screen), "review", "cancelling stays on the review")
        }

        function test_esc_closes_the_movement_dialog_without_recording() {
            const before = scene.movementCancels
            const dialog = createTemporaryObject(movementComponent, scene)
            tryVerify(() => findChild(dialog, "movementType").activeFocus)
            keyClick(Qt.Key_Escape)
            compare(scene.movementCancels, before + 1)
            compare(scene.movementsRecorded, 0)
        }

        function test_esc_while_a_movement_is_recorded_waits_for_its_notice() {
            const cancels = scene.movementCancels
            const recorded = scene.movementsRecorded
            const dialog = createTemporaryObject(movementComponent, scene)
            tryVerify(() => findChild(dialog, "movementType").activeFocus)
            dialog.model.type = "supply"
            dialog.model.amountCents = 1500
            dialog.model.reason = "troco"
            keyClick(Qt.Key_Return)
            verify(dialog.model.busy, "the supply is on its way")
            verify(!findChild(dialog, "dialogCloseButton").enabled, "Cancelar waits meanwhile")
            keyClick(Qt.Key_Escape)
            compare(scene.movementCancels, cancels, "the dialog stays for its answer")
            tryCompare(scene, "movementsRecorded", recorded + 1)
            // The same amount out again, so that the drawer the other tests count is as it was.
            const back = createTemporaryObject(movementComponent, scene)
            back.model.type = "withdrawal"
            back.model.amountCents = 1500
            back.model.reason = "devolvido"
            back.model.submit()
            tryCompare(scene, "movementsRecorded", recorded + 2)
        }

        function test_esc_goes_back_from_the_closing_flow_wherever_the_focus_is() {
            const screen = createTemporaryObject(closingComponent, scene)
            tryVerify(() => screen.model.summaryLoaded)
            keyClick(Qt.Key_F10)
            compare(stepOf(screen), "count")
            // The focus leaves the flow (a click on the status bar, say): Esc still goes back.
            outside.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(stepOf(screen), "movements")
        }

        function isInside(item, ancestor) {
            for (let node = item; node; node = node.parent)
                if (node === ancestor)
                    return true
            return false
        }

        function test_tab_goes_round_the_flows_own_controls() {
            const screen = createTemporaryObject(closingComponent, scene)
            tryVerify(() => screen.model.summaryLoaded)
            keyClick(Qt.Key_F10)
            compare(stepOf(screen), "count")
            for (const key of [Qt.Key_Tab, Qt.Key_Backtab]) {
                for (let i = 0; i < 20; ++i) {
                    keyClick(key)
                    verify(isInside(scene.Window.activeFocusItem, screen), key + " " + (i + 1))
                }
            }
            outside.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(isInside(scene.Window.activeFocusItem, screen), "Tab from outside comes back")
            compare(stepOf(screen), "count")
        }

        function test_enter_refuses_an_empty_movement() {
            const dialog = createTemporaryObject(movementComponent, scene)
            tryVerify(() => findChild(dialog, "movementType").activeFocus)
            keyClick(Qt.Key_Return)
            compare(dialog.model.errorText, "Informe um valor maior que zero.")
            compare(scene.movementsRecorded, 0)
        }
    }
}
