import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Footer keys, demonstration badge, server address, the synchronisation items and the
// countdown of the notes waiting in contingency.
Rectangle {
    id: bar

    property bool showShortcuts: false
    property bool mock: false
    property string serverHost: ""
    // The synchronisation items; an empty text is not shown.
    property string syncLabel: ""
    property string syncPaused: ""
    property string catchUp: ""
    // Names the record the server fails on; the others go on.
    property string syncStuck: ""
    // Records of an earlier pairing of this till, kept for a support person.
    property string earlierPairing: ""
    // The warning about records waiting too long to be sent; empty when none.
    property string aging: ""
    // The notes waiting in contingency and the time their oldest has left; empty when none.
    property string contingency: ""
    property bool contingencyCritical: false
    // The badge about records the server refused: "critical", "seen" or "" for none.
    property string rejectionKind: ""
    property string rejectionText: ""

    signal rejectionsRequested()

    // A warning pill announced as a status; hidden while its text is empty. Takes its whole
    // text when there is room, and elides when the bar is short of it.
    component WarningBadge: Rectangle {
        id: badge
        property string text: ""
        // In the critical tone instead of the warning's.
        property bool critical: false
        readonly property color tone: critical ? Theme.crit : Theme.warn

        visible: text !== ""
        Layout.fillWidth: true
        Layout.preferredWidth: implicitWidth
        Layout.maximumWidth: implicitWidth
        // Measured apart: an eliding Text keeps a stale implicit width when its text changes
        // after it was laid out.
        implicitWidth: Math.ceil(badgeMetrics.advanceWidth) + 16
        implicitHeight: 24
        radius: 12
        color: Theme.tint(badge.tone, 0.18)
        border.color: Theme.tint(badge.tone, 0.5)
        Accessible.role: Accessible.StatusBar
        Accessible.name: text

        TextMetrics {
            id: badgeMetrics
            font: badgeText.font
            text: badge.text
        }

        Text {
            id: badgeText
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: Text.AlignVCenter
            text: badge.text
            elide: Text.ElideRight
            color: badge.critical ? Theme.crit : Theme.warnText
            font.family: Theme.uiFont
            font.pixelSize: 12
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
    }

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

        WarningBadge {
            objectName: "contingencyBadge"
            text: bar.contingency
            critical: bar.contingencyCritical
        }

        WarningBadge {
            text: bar.syncPaused
        }

        WarningBadge {
            text: bar.syncStuck
        }

        WarningBadge {
            text: bar.earlierPairing
        }

        WarningBadge {
            text: bar.aging
        }

        Button {
            id: rejectionBadge
            objectName: "rejectionBadge"
            visible: bar.rejectionKind !== ""
            readonly property color tone: bar.rejectionKind === "critical" ? Theme.crit : Theme.info
            // Always whole, " · ver detalhes" included: when the bar is short of room (the footer
            // keys, a warning and the sync label beside it) the warnings give way instead.
            Layout.fillWidth: false
            Layout.minimumWidth: implicitWidth
            Layout.preferredWidth: implicitWidth
            Layout.maximumWidth: implicitWidth
            implicitHeight: 24
            padding: 0
            leftPadding: 8
            rightPadding: 8
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: bar.rejectionText
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: bar.rejectionsRequested()
            implicitWidth: Math.ceil(rejectionMetrics.advanceWidth) + leftPadding + rightPadding
            font.family: Theme.uiFont
            font.pixelSize: 12
            font.weight: Font.DemiBold

            TextMetrics {
                id: rejectionMetrics
                font: rejectionBadge.font
                text: bar.rejectionText
            }

            contentItem: Text {
                text: bar.rejectionText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                color: rejectionBadge.tone
                font: rejectionBadge.font
            }
            background: Rectangle {
                radius: 12
                color: Theme.tint(rejectionBadge.tone, rejectionBadge.hovered ? 0.24 : 0.14)
                border.width: rejectionBadge.activeFocus ? Theme.focusRingWidth : 1
                border.color: rejectionBadge.activeFocus ? Theme.accent
                                                         : Theme.tint(rejectionBadge.tone, 0.5)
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

        // Gives way (elided) when a long refusal badge leaves no room, so that the server's
        // address stays in the window.
        Text {
            objectName: "syncLabel"
            visible: bar.syncLabel !== ""
            Layout.fillWidth: true
            // Whole pixels: the layout rounds a fractional width down, which elides the text.
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: bar.syncLabel
            elide: Text.ElideRight
            color: Theme.text
            font.family: Theme.uiFont
            font.pixelSize: 12
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }

        Text {
            id: server
            objectName: "serverLabel"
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
