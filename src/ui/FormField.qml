import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// A text field of the access forms: control height, theme colours, the accent focus ring and a
// red border while the form shows an error. digits: numeric keyboard, no suggestions, the
// numeric font. The screen names it (Accessible.name) after its label.
TextField {
    id: field

    property bool invalid: false
    property bool digits: false
    // The text of the hint or error line this field refers to.
    property string describedBy: ""

    implicitHeight: Theme.controlHeight
    Layout.fillWidth: true
    color: Theme.text
    placeholderTextColor: Theme.muted
    selectByMouse: true
    font.family: digits ? Theme.monoFont : Theme.uiFont
    font.pixelSize: Theme.baseFontPx
    inputMethodHints: digits ? (Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                             : Qt.ImhNoPredictiveText
    Accessible.role: Accessible.EditableText
    Accessible.description: describedBy.length > 0 ? describedBy : placeholderText
    background: Rectangle {
        radius: 8
        color: Theme.page
        border.width: field.activeFocus ? Theme.focusRingWidth : 1
        border.color: field.activeFocus ? Theme.accent : (field.invalid ? Theme.crit : Theme.line)
    }
}
