import QtQuick
import Trelva.Pdv

// Shown while the terminal starts: no frame, one centred status line.
Item {
    Text {
        anchors.centerIn: parent
        text: Messages.t("pdv:boot.loading")
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx * 1.25
        Accessible.role: Accessible.StatusBar
        Accessible.name: text
    }
}
