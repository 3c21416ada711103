import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// Stands where the operator login screen goes.
Item {
    implicitHeight: 320
    Layout.fillWidth: true

    Text {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 560)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: Messages.t("pdv:placeholder.login")
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        Accessible.role: Accessible.StatusBar
        Accessible.name: text
    }
}
