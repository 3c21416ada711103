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
            switch (root.shell.phase) {
            case "unpaired":
                return unpairedScreen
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
        id: unpairedScreen
        AppFrame {
            shell: root.shell
            UnpairedPlaceholder {}
        }
    }
}
