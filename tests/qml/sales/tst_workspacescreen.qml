import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Trelva.Pdv

// The sale phase before the open cash session is read: a busy screen that says so, not nothing.
Item {
    id: scene
    width: 1366
    height: 660

    Component {
        id: workspaceComponent
        SaleWorkspaceScreen {
            anchors.fill: parent
            availableHeight: scene.height
        }
    }

    TestCase {
        name: "WorkspaceScreen"
        when: windowShown

        function test_whileTheSessionIsReadABusyScreenShows() {
            const screen = createTemporaryObject(workspaceComponent, scene)
            const loading = findChild(screen, "workspaceLoading")
            verify(loading !== null, "the loading screen is there")
            verify(loading.visible)
            compare(loading.width, scene.width)
            compare(loading.Accessible.name, "Carregando…")
            let busy = null
            for (let i = 0; i < loading.children.length; ++i)
                if (loading.children[i] instanceof BusyIndicator)
                    busy = loading.children[i]
            verify(busy !== null && busy.running && busy.visible, "its indicator turns")
            verify(!screen.showShortcuts, "no footer keys before a session")
        }
    }
}
