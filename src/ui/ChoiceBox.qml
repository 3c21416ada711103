import QtQuick
import QtQuick.Controls.Basic
import Trelva.Pdv

// A choice among a few options ({ name, label }) in the forms' look: theme colours in both
// schemes, the accent focus ring, and Enter that submits unless it picks in the open list.
ComboBox {
    id: box

    // Enter or Return while the list is closed.
    signal submitted()

    textRole: "label"
    valueRole: "name"
    implicitHeight: Theme.controlHeight
    font.family: Theme.uiFont
    font.pixelSize: Theme.baseFontPx
    Accessible.role: Accessible.ComboBox

    // The open list takes its colours from the palette.
    palette.window: Theme.surface
    palette.base: Theme.page
    palette.button: Theme.page
    palette.text: Theme.text
    palette.windowText: Theme.text
    palette.buttonText: Theme.text
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.page
    palette.dark: Theme.line
    palette.mid: Theme.line
    palette.light: Theme.surface2

    function submitUnlessListOpen(event) {
        event.accepted = !popup.visible
        if (event.accepted)
            box.submitted()
    }
    Keys.onReturnPressed: (event) => submitUnlessListOpen(event)
    Keys.onEnterPressed: (event) => submitUnlessListOpen(event)

    // Drawn as text: the style's arrow picture kept a texture alive after the window.
    indicator: Text {
        x: box.width - width - 12
        anchors.verticalCenter: parent.verticalCenter
        text: "▾"
        color: Theme.text
        font.pixelSize: 13
        Accessible.ignored: true
    }
    contentItem: Text {
        leftPadding: 12
        rightPadding: 28
        text: box.displayText
        font: box.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: 8
        color: Theme.page
        border.width: box.activeFocus ? Theme.focusRingWidth : 1
        border.color: box.activeFocus ? Theme.accent : Theme.line
    }
}
