import QtQuick
import Trelva.Pdv

// A keyboard key as printed on the key: F1, Esc.
Rectangle {
    property alias text: label.text

    implicitWidth: Math.max(28, label.implicitWidth + 12)
    implicitHeight: 22
    radius: 4
    color: Theme.surface
    border.color: Theme.line
    Accessible.ignored: true

    Text {
        id: label
        anchors.centerIn: parent
        color: Theme.text
        font.family: Theme.monoFont
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
