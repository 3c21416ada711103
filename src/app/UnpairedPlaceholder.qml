import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// Stands where the pairing screen goes.
Item {
    implicitHeight: 320
    Layout.fillWidth: true

    Text {
        anchors.centerIn: parent
        text: Messages.t("pdv:placeholder.unpaired")
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        Accessible.role: Accessible.StatusBar
        Accessible.name: text
    }
}
