import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Top bar, content and status bar filling the window. The content scrolls inside itself;
// the window never scrolls.
Item {
    id: frame

    required property AppShellModel shell
    property string contextText: ""
    property string timeZone: ""
    property bool showShortcuts: false
    property Component operatorArea: null
    default property alias content: contentColumn.data
    // The height the content has without scrolling, for a screen that fills it.
    readonly property real contentHeight: scroller.availableHeight

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TopBar {
            Layout.fillWidth: true
            contextText: frame.contextText
            timeZone: frame.timeZone
            networkStatus: frame.shell ? frame.shell.networkStatus : "checking"
            operatorArea: frame.operatorArea
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                id: contentColumn
                width: scroller.availableWidth
            }
        }

        StatusBar {
            Layout.fillWidth: true
            showShortcuts: frame.showShortcuts
            mock: frame.shell ? frame.shell.mock : false
            serverHost: frame.shell ? frame.shell.serverHost : ""
            syncLabel: frame.shell && frame.shell.sync ? frame.shell.sync.label : ""
            syncPaused: frame.shell && frame.shell.sync ? frame.shell.sync.paused : ""
            catchUp: frame.shell && frame.shell.sync ? frame.shell.sync.catchUp : ""
            syncStuck: frame.shell && frame.shell.sync ? frame.shell.sync.stuck : ""
            earlierPairing: frame.shell && frame.shell.sync ? frame.shell.sync.earlierPairing : ""
            aging: frame.shell && frame.shell.aging ? frame.shell.aging.text : ""
            contingency: frame.shell && frame.shell.contingency ? frame.shell.contingency.text : ""
            contingencyCritical: frame.shell && frame.shell.contingency ? frame.shell.contingency.critical : false
            rejectionKind: frame.shell && frame.shell.rejections ? frame.shell.rejections.badgeKind : ""
            rejectionText: frame.shell && frame.shell.rejections ? frame.shell.rejections.badgeText : ""
            onRejectionsRequested: rejectionsDialog.open = true
        }
    }

    Loader {
        id: rejectionsDialog
        property bool open: false
        readonly property RejectionsDialogModel model: frame.shell ? frame.shell.rejectionsDialog : null

        anchors.fill: parent
        active: open && model !== null

        sourceComponent: RejectionsDialog {
            model: rejectionsDialog.model
            onCloseRequested: rejectionsDialog.open = false
        }
    }
}
