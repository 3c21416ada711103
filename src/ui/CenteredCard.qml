import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The centred card of the pairing, login and environment screens.
Item {
    id: root

    default property alias content: column.data
    property int cardWidth: 480
    implicitHeight: card.height + 48

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(root.cardWidth, root.width - 32)
        height: column.implicitHeight + 64
        radius: 12
        color: Theme.surface
        border.color: Theme.line

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 32
            spacing: 16
        }
    }
}
