import QtQuick
import QtQuick.Controls.Basic
import Trelva.Pdv

// The primary action button: brand colour, at least the control height, accent focus ring.
Button {
    id: button

    implicitHeight: Theme.controlHeight
    font.family: Theme.uiFont
    font.pixelSize: Theme.baseFontPx
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: button.text
        font: button.font
        color: Theme.dark ? Theme.page : "#ffffff"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        leftPadding: 16
        rightPadding: 16
    }
    background: Rectangle {
        radius: 8
        color: button.down || button.hovered ? Theme.primaryHover : Theme.primary
        opacity: button.enabled ? 1 : 0.5
        border.width: button.activeFocus ? Theme.focusRingWidth : 0
        border.color: Theme.accent
    }
}
