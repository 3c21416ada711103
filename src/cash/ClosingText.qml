import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// A line of the closing flow's cards.
Text {
    color: Theme.text
    font.family: Theme.uiFont
    font.pixelSize: Theme.baseFontPx
    wrapMode: Text.WordWrap
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
