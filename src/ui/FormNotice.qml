import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// A warning box above a form (for example: no connection to the server), read as an alert.
Rectangle {
    id: notice

    property string text: ""

    visible: text.length > 0
    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 20
    radius: 8
    color: "transparent"
    border.color: Theme.warn
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: label
        anchors.fill: parent
        anchors.margins: 10
        text: notice.text
        color: Theme.dark ? Theme.warn : Theme.warnText
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Accessible.ignored: true
    }
}
