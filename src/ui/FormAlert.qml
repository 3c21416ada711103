import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// A form's error line: shown only while there is an error, announced as an alert.
Text {
    visible: text.length > 0
    color: Theme.crit
    font.family: Theme.uiFont
    font.pixelSize: Theme.baseFontPx
    wrapMode: Text.WordWrap
    Layout.fillWidth: true
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
