import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The visible label above a form field; the field carries the same text as its accessible name.
Text {
    color: Theme.text
    font.family: Theme.uiFont
    font.pixelSize: Theme.baseFontPx
    font.weight: Font.DemiBold
    wrapMode: Text.WordWrap
    Layout.fillWidth: true
    Layout.topMargin: 4
    Accessible.ignored: true
}
