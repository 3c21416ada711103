import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// A muted line under a form field that says what it expects. The field refers to the same text
// (describedBy), so screen readers need not read this one on its own.
Text {
    color: Theme.muted
    font.family: Theme.uiFont
    font.pixelSize: Theme.baseFontPx * 0.875
    wrapMode: Text.WordWrap
    Layout.fillWidth: true
    Accessible.ignored: true
}
