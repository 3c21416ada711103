import QtQuick

// Keeps Tab and Shift+Tab inside one item (a dialog's card, a screen): from its last focusable
// control Tab goes to its first, Shift+Tab from the first to the last. A dialog's card forwards
// its Tab keys here:
//   Keys.onTabPressed: (event) => { event.accepted = true; cycle.step(true) }
// and a screen through its function-key scope, which sees them before any of its controls:
//   FunctionKeyScope { tab: (forward) => cycle.step(forward) }
QtObject {
    id: cycle

    required property Item scope

    function isInside(item) {
        for (let node = item; node; node = node.parent)
            if (node === cycle.scope)
                return true
        return false
    }
    function first() {
        const item = cycle.scope.nextItemInFocusChain(true)
        return isInside(item) ? item : null
    }
    function last() {
        const start = first()
        let item = start
        // The chain follows the item tree, so the scope's controls come one after another.
        for (let guard = 0; item && guard < 1000; ++guard) {
            const next = item.nextItemInFocusChain(true)
            if (!isInside(next) || next === start)
                break
            item = next
        }
        return item
    }
    function step(forward) {
        const window = cycle.scope.Window.window
        const current = window ? window.activeFocusItem : null
        let next = current ? current.nextItemInFocusChain(forward) : null
        if (!isInside(next) || next === current)
            next = forward ? first() : last()
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
}
