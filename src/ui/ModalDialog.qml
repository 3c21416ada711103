import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// A modal dialog over the whole window: backdrop, a card with the title as heading, the
// content and a close button with the Esc key cap. It takes the focus when opened (unless the
// focus is already inside) and gives it back on closing; Escape closes it and goes no
// further; Tab and Shift+Tab cycle inside it.
Item {
    id: dialog

    property string title: ""
    property string closeLabel: Messages.t("common:actions.close")
    // Wide content (a receipt beside its fiscal note) asks for a wider card.
    property int cardWidth: 520
    default property alias content: body.data
    // Marks the dialog for the function-key dispatcher: keys inside belong to the dialog.
    readonly property bool modalDialog: true
    property Item focusBeforeOpening: null

    signal closeRequested()

    anchors.fill: parent
    z: 1000

    Component.onCompleted: {
        const window = dialog.Window.window
        focusBeforeOpening = window ? window.activeFocusItem : null
        if (!focusIsInside())
            card.forceActiveFocus(Qt.PopupFocusReason)
    }
    Component.onDestruction: {
        if (focusBeforeOpening)
            focusBeforeOpening.forceActiveFocus(Qt.PopupFocusReason)
    }

    function focusIsInside() {
        const window = dialog.Window.window
        for (let item = window ? window.activeFocusItem : null; item; item = item.parent)
            if (item === card)
                return true
        return false
    }

    // Wraps Tab at the ends of the dialog's own focus chain.
    function cycle(forward) {
        const window = dialog.Window.window
        const current = window ? window.activeFocusItem : card
        let next = current.nextItemInFocusChain(forward)
        if (!isInside(next) || next === current)
            next = forward ? firstFocusable() : lastFocusable()
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    function isInside(item) {
        for (let node = item; node; node = node.parent)
            if (node === card)
                return true
        return false
    }
    function firstFocusable() {
        let item = card.nextItemInFocusChain(true)
        return isInside(item) ? item : card
    }
    function lastFocusable() {
        let item = closeButton
        return item
    }

    Rectangle {
        anchors.fill: parent
        color: "#80000000"
        // Clicks on the backdrop stay here.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    FocusScope {
        id: card
        anchors.centerIn: parent
        width: Math.min(dialog.cardWidth, parent.width - 32)
        height: Math.min(column.implicitHeight + 48, parent.height * 0.9)
        activeFocusOnTab: false
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title

        Keys.onEscapePressed: (event) => {
            event.accepted = true
            dialog.closeRequested()
        }
        Keys.onTabPressed: (event) => {
            event.accepted = true
            dialog.cycle(true)
        }
        Keys.onBacktabPressed: (event) => {
            event.accepted = true
            dialog.cycle(false)
        }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.surface
            border.color: Theme.line
        }

        Flickable {
            anchors.fill: parent
            anchors.margins: 24
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                width: parent.width
                spacing: 16

                Heading {
                    text: dialog.title
                    Layout.fillWidth: true
                }

                ColumnLayout {
                    id: body
                    Layout.fillWidth: true
                    spacing: 12
                }

                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: 8

                    PrimaryButton {
                        id: closeButton
                        text: dialog.closeLabel
                        onClicked: dialog.closeRequested()
                    }
                    KeyCap {
                        text: "Esc"
                    }
                }
            }
        }
    }
}
