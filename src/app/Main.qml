import QtQuick
import Trelva.Pdv

// The terminal's one window.
Window {
    id: window

    required property AppShellModel shell

    title: Messages.t("common:appName")
    width: 1366
    height: 768
    minimumWidth: 1024
    minimumHeight: 700
    visible: true
    color: Theme.page

    AppRoot {
        anchors.fill: parent
        shell: window.shell
    }
}
