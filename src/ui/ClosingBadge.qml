import QtQuick
import Trelva.Pdv

// A small rounded label in the colour of its tone (information, warning, fine, critical).
Rectangle {
    id: badge

    property alias text: label.text
    property color tone: Theme.info

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: Theme.tint(tone, 0.14)
    border.color: tone
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx * 0.875
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
}
