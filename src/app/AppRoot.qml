import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// One screen per application phase.
Item {
    id: root

    required property AppShellModel shell

    Loader {
        anchors.fill: parent
        sourceComponent: {
            if (!root.shell)
                return null
            if (root.shell.unsupported)
                return unsupportedScreen
            if (root.shell.startFailed)
                return startFailedScreen
            switch (root.shell.phase) {
            case AppShellModel.Unpaired:
                return unpairedScreen
            case AppShellModel.Login:
                return loginScreen
            case AppShellModel.Sale:
                return saleScreen
            default:
                return bootingScreen
            }
        }
    }

    Component {
        id: bootingScreen
        BootingScreen {}
    }

    Component {
        id: unsupportedScreen
        UnsupportedScreen {}
    }

    Component {
        id: startFailedScreen
        StartFailedScreen {}
    }

    Component {
        id: unpairedScreen
        AppFrame {
            shell: root.shell
            PairingScreen {
                access: root.shell.access
                notice: root.shell.notice
            }
        }
    }

    Component {
        id: loginScreen
        AppFrame {
            shell: root.shell
            contextText: root.shell.contextText
            LoginScreen {
                access: root.shell.access
            }
        }
    }

    // The sale phase: the frame for the logged-in operator, with the operator area and the
    // shortcuts the workspace screen supplies, around that screen.
    Component {
        id: saleScreen
        AppFrame {
            id: saleFrame
            shell: root.shell
            // The shell goes first when the window closes: every use of it is guarded.
            contextText: root.shell ? root.shell.contextText : ""
            timeZone: root.shell ? root.shell.timeZone : ""
            showShortcuts: workspaceScreen.showShortcuts
            operatorArea: workspaceScreen.operatorArea

            SaleWorkspaceScreen {
                id: workspaceScreen
                Layout.fillWidth: true
                availableHeight: saleFrame.contentHeight
                workspace: root.shell ? root.shell.workspace : null
                operatorName: root.shell ? root.shell.operatorName : ""
                timeZone: saleFrame.timeZone
                functionKeys: root.shell ? root.shell.functionKeys : null
                access: root.shell ? root.shell.access : null
                supportReport: root.shell ? root.shell.supportReport : null
            }
        }
    }
}
