import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The network status as a pill: Online, Só loja, Offline or Carregando….
Rectangle {
    id: badge

    property string status: "checking"

    readonly property var looks: ({
        "online": { tone: Theme.ok, fill: Theme.tint(Theme.ok, 0.14), ink: Theme.ok, key: "common:status.online" },
        "store-only": { tone: Theme.warn, fill: Theme.tint(Theme.warn, 0.18), ink: Theme.warnText, key: "common:status.storeOnly" },
        "offline": { tone: Theme.crit, fill: Theme.crit, ink: "#ffffff", key: "common:status.offline" },
        "checking": { tone: Theme.info, fill: Theme.tint(Theme.info, 0.14), ink: Theme.info, key: "common:status.loading" }
    })
    readonly property var look: looks[status] !== undefined ? looks[status] : looks["checking"]

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 30
    radius: height / 2
    color: look.fill
    border.color: Theme.tint(look.tone, 0.5)
    Accessible.role: Accessible.StatusBar
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            width: 8
            height: 8
            radius: 4
            color: badge.look.ink
        }
        Text {
            id: label
            text: Messages.t(badge.look.key)
            color: badge.look.ink
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx * 0.875
            font.weight: Font.DemiBold
        }
    }
}
