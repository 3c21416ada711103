import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The twelve function keys with what they do and whether they work yet (F1), then the sale
// screen's other keys (Ctrl+H). The caller closes
// it on closeRequested. Its foot writes the support report (Ctrl+Shift+S) when the application
// gives one, and says where it went.
ModalDialog {
    id: dialog

    // The application's SupportReportDesk; null: no report action.
    property SupportReportAction supportReport: null

    title: Messages.t("pdv:help.title")

    Shortcut {
        sequence: "Ctrl+Shift+S"
        enabled: dialog.supportReport !== null
        onActivated: dialog.supportReport.write()
    }

    Text {
        text: Messages.t("pdv:help.intro")
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Paragraph
        Accessible.name: text
    }

    ColumnLayout {
        objectName: "helpShortcuts"
        Layout.fillWidth: true
        spacing: 6
        Accessible.role: Accessible.List
        Accessible.name: Messages.t("pdv:help.title")

        Repeater {
            model: ShortcutTable.help

            RowLayout {
                id: entry
                required property var modelData
                readonly property string badge: modelData.implemented ? Messages.t("pdv:help.available")
                                                                      : Messages.t("pdv:help.soon")
                Layout.fillWidth: true
                spacing: 10
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.keyName + " " + Messages.t(modelData.labelKey) + ", " + badge

                KeyCap {
                    text: entry.modelData.keyName
                    Layout.preferredWidth: Math.max(40, implicitWidth)
                }
                Text {
                    text: Messages.t(entry.modelData.labelKey)
                    color: entry.modelData.implemented ? Theme.text : Theme.muted
                    font.family: Theme.uiFont
                    font.pixelSize: Theme.baseFontPx
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
                Rectangle {
                    readonly property color tone: entry.modelData.implemented ? Theme.ok : Theme.muted
                    implicitWidth: badgeText.implicitWidth + 16
                    implicitHeight: 22
                    radius: 11
                    color: Theme.tint(tone, 0.15)
                    border.color: tone
                    Accessible.ignored: true

                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: entry.badge
                        color: Theme.text
                        font.family: Theme.uiFont
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    ActionButton {
        objectName: "supportReportButton"
        visible: dialog.supportReport !== null
        enabled: visible && !dialog.supportReport.busy
        text: Messages.t("pdv:supportReport.action")
        keyName: "Ctrl+Shift+S"
        onClicked: dialog.supportReport.write()
    }
    Text {
        objectName: "supportReportNotice"
        readonly property SupportReportAction desk: dialog.supportReport
        visible: text !== ""
        text: !desk ? "" : desk.busy ? Messages.t("pdv:supportReport.writing") : desk.notice
        color: desk && desk.failed ? Theme.crit : Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WrapAnywhere
        Layout.fillWidth: true
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
