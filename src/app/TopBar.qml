import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// Brand, context, network badge, operator area and clock.
Rectangle {
    id: bar

    property string contextText: ""
    property string timeZone: ""
    property string networkStatus: "checking"
    property Component operatorArea: null

    implicitHeight: 56
    color: Theme.surface
    Accessible.role: Accessible.ToolBar

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.line
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 16

        Text {
            textFormat: Text.StyledText
            text: "<font color='" + Theme.primary + "'>Trelva</font><font color='" + Theme.accent + "'>Pdv</font>"
            font.family: Theme.displayFont
            font.pixelSize: 24
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: Messages.t("common:appName")
        }

        Text {
            visible: bar.contextText.length > 0
            text: bar.contextText
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            elide: Text.ElideRight
            // Takes the room between the brand and the badge, and gives it way (elided, down to
            // nothing) when the operator area needs it on a narrow window.
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            visible: bar.contextText.length === 0
            Layout.fillWidth: true
        }

        NetworkBadge {
            status: bar.networkStatus
        }

        Loader {
            active: bar.operatorArea !== null
            sourceComponent: bar.operatorArea
        }

        Text {
            visible: bar.timeZone.length > 0
            text: clock.text
            color: Theme.text
            font.family: Theme.monoFont
            font.pixelSize: Theme.baseFontPx * 1.125
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Clock
            Accessible.name: text

            TopBarClock {
                id: clock
                timeZone: bar.timeZone
            }
        }
    }
}
