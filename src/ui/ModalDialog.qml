import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// A modal dialog over the whole window, top and status bars included: backdrop, a card with
// the title as heading, the content and a close button with the Esc key cap. It takes the focus
// when opened (unless the focus is already inside) and gives it back on closing; Escape closes
// it and goes no further; Tab and Shift+Tab cycle inside it. Content taller than the card
// scrolls inside it, between the title and the close button, which stay in sight, by mouse and
// by the arrow, Page Up/Down, Home and End keys that no control inside takes.
Item {
    id: dialog

    property string title: ""
    property string closeLabel: Messages.t("common:actions.close")
    // Wide content (a receipt beside its fiscal note) asks for a wider card.
    property int cardWidth: 520
    // False while the dialog's answer is on its way: neither the button nor Escape closes it.
    property bool closeEnabled: true
    // The close button, not the card, takes the focus on opening (the receipt's "Nova venda").
    property bool focusCloseButton: false
    default property alias content: body.data
    // Marks the dialog for the function-key dispatcher: keys inside belong to the dialog.
    readonly property bool modalDialog: true
    property Item focusBeforeOpening: null
    // How far the content is scrolled (0 at the top), for the tests.
    readonly property alias scrollY: scroller.contentY
    readonly property real scrollableHeight: Math.max(0, scroller.contentHeight - scroller.height)

    signal closeRequested()
    // Once the dialog has taken the focus on opening (so that it remembers the element outside
    // to give the focus back to) and whatever loaded it has settled: where a dialog puts its
    // first focus and starts its work.
    signal opened()

    anchors.fill: parent
    z: 1000

    Component.onCompleted: {
        const window = dialog.Window.window
        focusBeforeOpening = window ? window.activeFocusItem : null
        // Over the whole window, wherever the screen that opened it sits.
        if (window && parent !== window.contentItem)
            parent = window.contentItem
        if (focusCloseButton)
            closeButton.forceActiveFocus(Qt.PopupFocusReason)
        else if (!focusIsInside())
            card.forceActiveFocus(Qt.PopupFocusReason)
        openedSignal.start()
    }
    Component.onDestruction: {
        if (focusBeforeOpening)
            focusBeforeOpening.forceActiveFocus(Qt.PopupFocusReason)
    }

    function focusIsInside() {
        const window = dialog.Window.window
        return focusCycle.isInside(window ? window.activeFocusItem : null)
    }

    function scrollBy(delta) {
        scroller.contentY = Math.max(0, Math.min(dialog.scrollableHeight, scroller.contentY + delta))
    }

    Timer {
        id: openedSignal
        interval: 0
        onTriggered: dialog.opened()
    }

    FocusCycle {
        id: focusCycle
        scope: card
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
            if (dialog.closeEnabled)
                dialog.closeRequested()
        }
        Keys.onTabPressed: (event) => {
            event.accepted = true
            focusCycle.step(true)
        }
        Keys.onBacktabPressed: (event) => {
            event.accepted = true
            focusCycle.step(false)
        }
        Keys.onPressed: (event) => {
            const line = 40
            const page = Math.max(line, scroller.height - line)
            switch (event.key) {
            case Qt.Key_Down: dialog.scrollBy(line); break
            case Qt.Key_Up: dialog.scrollBy(-line); break
            case Qt.Key_PageDown: dialog.scrollBy(page); break
            case Qt.Key_PageUp: dialog.scrollBy(-page); break
            case Qt.Key_End: dialog.scrollBy(dialog.scrollableHeight); break
            case Qt.Key_Home: dialog.scrollBy(-scroller.contentY); break
            default: return
            }
            event.accepted = true
        }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.surface
            border.color: Theme.line
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            Heading {
                text: dialog.title
                Layout.fillWidth: true
            }

            // Only the content scrolls: the title and the close button stay in sight.
            Flickable {
                id: scroller
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: body.implicitHeight
                contentHeight: body.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: body
                    width: scroller.width
                    spacing: 12
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8

                PrimaryButton {
                    id: closeButton
                    objectName: "dialogCloseButton"
                    text: dialog.closeLabel
                    enabled: dialog.closeEnabled
                    onClicked: dialog.closeRequested()
                }
                KeyCap {
                    text: "Esc"
                }
            }
        }
    }
}
