import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// A screen's action button with the key that does the same, as a key cap after its text; the
// focus reaches it with Tab only. Dimmed while disabled.
Button {
    id: action
    property string keyName: ""
    // "", "danger" or "primary".
    property string tone: ""
    readonly property color toneColor: tone === "danger" ? Theme.crit
                                                         : tone === "primary" ? Theme.primary : Theme.text
    Layout.fillWidth: true
    implicitHeight: Theme.controlHeight
    font.family: Theme.uiFont
    font.pixelSize: Theme.baseFontPx
    font.weight: Font.DemiBold
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: keyName
    opacity: enabled ? 1 : 0.5
    contentItem: RowLayout {
        spacing: 8
        Text {
            text: action.text
            font: action.font
            color: action.tone === "primary" ? (Theme.dark ? Theme.page : "#ffffff") : action.toneColor
            Layout.fillWidth: true
            Accessible.ignored: true
        }
        KeyCap { text: action.keyName }
    }
    background: Rectangle {
        radius: 8
        color: action.tone === "primary" ? (action.down ? Theme.primaryHover : Theme.primary)
                                         : action.down || action.hovered ? Theme.tint(action.toneColor, 0.08)
                                                                         : Theme.surface
        border.width: action.activeFocus ? Theme.focusRingWidth : 1
        border.color: action.activeFocus ? Theme.accent
                                         : action.tone === "danger" ? Theme.crit : Theme.line
    }
}
