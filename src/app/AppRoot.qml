import QtQuick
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
            case "unpaired":
                return unpairedScreen
            case "login":
                return loginScreen
            case "sale":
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

    Component {
        id: saleScreen
        SaleWorkspaceScreen {
            shell: root.shell
        }
    }
}
