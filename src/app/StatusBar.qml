import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Footer keys, demonstration badge, server address and the synchronisation items.
Rectangle {
    id: bar

    property bool showShortcuts: false
    property bool mock: false
    property string serverHost: ""

    implicitHeight: 40
    color: Theme.surface2
    Accessible.role: Accessible.StatusBar
    Accessible.name: server.text

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.line
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        Repeater {
            model: bar.showShortcuts ? ShortcutTable.footer : []

            RowLayout {
                required property var modelData
                spacing: 6

                KeyCap {
                    text: modelData.keyName
                }
                Text {
                    text: Messages.t(modelData.labelKey)
                    color: Theme.text
                    font.family: Theme.uiFont
                    font.pixelSize: 13
                }
            }
        }

        Rectangle {
            visible: bar.mock
            implicitWidth: mockText.implicitWidth + 16
            implicitHeight: 24
            radius: 12
            color: Theme.tint(Theme.info, 0.14)
            border.color: Theme.tint(Theme.info, 0.5)
            Accessible.role: Accessible.StatusBar
            Accessible.name: mockText.text

            Text {
                id: mockText
                anchors.centerIn: parent
                text: Messages.t("pdv:status.mockBanner")
                color: Theme.info
                font.family: Theme.uiFont
                font.pixelSize: 12
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Text {
            id: server
            text: Messages.t("pdv:status.server", { host: bar.serverHost })
            color: Theme.muted
            font.family: Theme.monoFont
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: Messages.t("pdv:status.serverTitle")

            HoverHandler {
                id: serverHover
            }
            ToolTip.visible: serverHover.hovered
            ToolTip.text: Messages.t("pdv:status.serverTitle")
        }
    }
}
