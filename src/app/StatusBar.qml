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
    // The synchronisation items; an empty text is not shown.
    property string syncLabel: ""
    property string syncPaused: ""
    property string catchUp: ""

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

        Rectangle {
            visible: bar.syncPaused !== ""
            // Takes its whole text when there is room, and elides when the window is narrow.
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            implicitWidth: pausedText.implicitWidth + 16
            implicitHeight: 24
            radius: 12
            color: Theme.tint(Theme.warn, 0.18)
            border.color: Theme.tint(Theme.warn, 0.5)
            Accessible.role: Accessible.StatusBar
            Accessible.name: bar.syncPaused

            Text {
                id: pausedText
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                verticalAlignment: Text.AlignVCenter
                text: bar.syncPaused
                elide: Text.ElideRight
                color: Theme.warnText
                font.family: Theme.uiFont
                font.pixelSize: 12
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
        }

        Text {
            visible: bar.catchUp !== ""
            text: bar.catchUp
            color: Theme.info
            font.family: Theme.uiFont
            font.pixelSize: 12
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }

        Item {
            Layout.fillWidth: true
        }

        Text {
            visible: bar.syncLabel !== ""
            text: bar.syncLabel
            color: Theme.text
            font.family: Theme.uiFont
            font.pixelSize: 12
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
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
