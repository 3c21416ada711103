import QtQuick
import QtQuick.Controls.Basic
import Trelva.Pdv

// The entry field of every amount. Shows the amount as 1.234,56; typed digits fill it from the
// right and Backspace removes the last digit. Screens check the upper bound themselves.
TextField {
    id: field

    property alias cents: money.cents
    // The text of the field's label, read by screen readers.
    property string label

    function showAmount(shown) {
        text = shown
        cursorPosition = length
    }

    implicitHeight: Math.max(44, contentHeight + topPadding + bottomPadding)
    horizontalAlignment: TextInput.AlignRight
    font.family: "IBM Plex Mono"
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
    selectByMouse: false
    Accessible.role: Accessible.EditableText
    Accessible.name: label

    onTextEdited: showAmount(money.edit(text))
    // The caret stays at the end: on focus, on click and after every change.
    onActiveFocusChanged: cursorPosition = length
    onCursorPositionChanged: if (cursorPosition !== length) cursorPosition = length
    Component.onCompleted: showAmount(money.text)

    MoneyInput {
        id: money
        onCentsChanged: field.showAmount(text)
    }
}
