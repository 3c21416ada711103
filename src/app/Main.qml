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

    // The till is worked from the keyboard alone: take the keyboard at start. Without a window
    // manager (a kiosk session) nothing else would, and the window's shortcuts (Ctrl+P and the
    // like) would stay dead until someone clicked it.
    Component.onCompleted: requestActivate()

    AppRoot {
        anchors.fill: parent
        shell: window.shell
    }
}
