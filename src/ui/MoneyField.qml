import QtQuick
import QtQuick.Controls.Basic
import Trelva.Pdv

// The entry field of every amount. Shows the amount as 1.234,56; typed digits fill it from the
// right and Backspace removes the last digit. Screens check the upper bound themselves. Drawn
// like the forms' text fields: theme colours and the accent focus ring.
// The amount is a 64-bit integer, a type Qt 6.4's qmllint does not know: this alias and the
// screens' bindings of `cents` switch its type check off, line by line.
TextField { // qmllint disable alias
    id: field

    property alias cents: money.cents
    // The text of the field's label, read by screen readers.
    property string label

    function showAmount(shown) {
        text = shown
        cursorPosition = length
    }

    implicitHeight: Math.max(Theme.controlHeight, contentHeight + topPadding + bottomPadding)
    horizontalAlignment: TextInput.AlignRight
    color: Theme.text
    font.family: Theme.monoFont
    font.pixelSize: Theme.baseFontPx
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
    selectByMouse: false
    Accessible.role: Accessible.EditableText
    Accessible.name: label

    onTextEdited: showAmount(money.edit(text))
    // The caret stays at the end: on focus, on click and after every change.
    onActiveFocusChanged: cursorPosition = length
    onCursorPositionChanged: if (cursorPosition !== length) cursorPosition = length
    Component.onCompleted: showAmount(money.text)

    background: Rectangle {
        radius: 8
        color: Theme.page
        border.width: field.activeFocus ? Theme.focusRingWidth : 1
        border.color: field.activeFocus ? Theme.accent : Theme.line
    }

    MoneyInput {
        id: money
        onCentsChanged: field.showAmount(text)
    }
}
