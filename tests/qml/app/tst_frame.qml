import QtQuick
import QtTest
import Trelva.Pdv

// What the frame shows: the badge text per network status, and the footer keys on request.
Item {
    id: scene
    width: 1366
    height: 120

    NetworkBadge {
        id: badge
    }

    StatusBar {
        id: statusBar
        y: 60
        width: parent.width
        serverHost: "localhost:3333"
    }

    TestCase {
        name: "Frame"
        when: windowShown

        function textsIn(item) {
            let out = []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.text !== undefined && child.visible && typeof child.text === "string" && child.text.length > 0)
                    out.push(child.text)
                out = out.concat(textsIn(child))
            }
            return out
        }

        function test_badgeTexts_data() {
            return [
                { tag: "online", status: "online", text: "Online" },
                { tag: "store-only", status: "store-only", text: "Só loja" },
                { tag: "offline", status: "offline", text: "Offline" },
                { tag: "checking", status: "checking", text: "Carregando…" }
            ]
        }
        function test_badgeTexts(data) {
            badge.status = data.status
            compare(badge.Accessible.name, data.text)
        }

        // The footer keys, an aging warning and the sync label leave too little room for all:
        // the warning gives way, the refusal badge keeps " · ver detalhes".
        function test_theRefusalBadgeStaysWholeWhenTheBarIsShortOfRoom() {
            statusBar.showShortcuts = true
            statusBar.aging = "Há registros antigos aguardando envio; conecte o caixa para não perder o prazo fiscal."
            statusBar.syncLabel = "Sincronização: 12 pendentes de sincronização"
            statusBar.rejectionKind = "critical"
            statusBar.rejectionText = "2 registros recusados pelo servidor · ver detalhes"
            const badge = findChild(statusBar, "rejectionBadge")
            tryVerify(() => badge.visible && badge.width > 0)
            waitForRendering(statusBar)
            compare(badge.width, badge.implicitWidth)
            verify(!badge.contentItem.truncated, "the badge is cut short")
            statusBar.showShortcuts = false
            statusBar.aging = ""
            statusBar.syncLabel = ""
            statusBar.rejectionKind = ""
            statusBar.rejectionText = ""
        }

        // A closing refused by the server has a long badge: it stays whole, the sync label gives
        // way, and the server's address stays inside the bar.
        function test_theServerAddressStaysInSightBesideALongRefusal() {
            statusBar.showShortcuts = true
            statusBar.syncLabel = "Sincronização: 0 pendente de sincronização"
            statusBar.rejectionKind = "critical"
            statusBar.rejectionText = "Fechamento de caixa recusado pelo servidor: diferença de contagem sem aprovação de supervisor · ver detalhes"
            const badge = findChild(statusBar, "rejectionBadge")
            const server = findChild(statusBar, "serverLabel")
            const sync = findChild(statusBar, "syncLabel")
            tryVerify(() => badge.visible && badge.width > 0)
            waitForRendering(statusBar)
            verify(!badge.contentItem.truncated, "the badge is cut short")
            const serverRight = server.mapToItem(statusBar, server.width, 0).x
            verify(serverRight <= statusBar.width, "the server's address runs out of the bar: " + serverRight)
            verify(sync.truncated, "the sync label gives way")
            statusBar.showShortcuts = false
            statusBar.syncLabel = ""
            statusBar.rejectionKind = ""
            statusBar.rejectionText = ""
        }

        // With room to spare the sync label shows whole, also after its text grew.
        function test_theSyncLabelIsWholeWhenThereIsRoom() {
            statusBar.showShortcuts = true
            statusBar.catchUp = "Catálogo: 177.600 alterações recebidas"
            statusBar.syncLabel = "Sincronização: sincronizando…"
            const sync = findChild(statusBar, "syncLabel")
            waitForRendering(statusBar)
            statusBar.catchUp = ""
            statusBar.syncLabel = "Sincronização: 0 pendente de sincronização"
            waitForRendering(statusBar)
            verify(!sync.truncated, "the sync label is cut short: " + sync.width + " of " + sync.implicitWidth)
            statusBar.showShortcuts = false
            statusBar.syncLabel = ""
        }

        function test_footerKeysOnlyWhenAsked() {
            statusBar.showShortcuts = false
            verify(textsIn(statusBar).indexOf("Ajuda") < 0)
            verify(textsIn(statusBar).indexOf("Servidor: localhost:3333") >= 0)
            statusBar.showShortcuts = true
            wait(0)
            const texts = textsIn(statusBar)
            for (const expected of ["F1", "Ajuda", "F4", "Sangria / suprimento", "F9", "Fechar caixa"])
                verify(texts.indexOf(expected) >= 0, expected)
            verify(texts.indexOf("F2") < 0)
            verify(texts.indexOf("API simulada (modo demonstração)") < 0, "no demonstration badge in a real build")
        }
    }
}
