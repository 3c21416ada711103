import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// Asks before a line leaves the cart (F8). The caller removes the line on confirmed and closes
// the dialog on confirmed or cancelled.
ModalDialog {
    id: dialog

    // The line's position, from 1, and its product name.
    property int position: 1
    property string name: ""

    signal confirmed()
    signal cancelled()

    title: Messages.t("pdv:cancelItem.title")
    closeLabel: Messages.t("pdv:cancelItem.back")
    onCloseRequested: dialog.cancelled()

    onOpened: confirmButton.forceActiveFocus()

    Text {
        objectName: "cancelItemQuestion"
        text: Messages.t("pdv:cancelItem.text", { index: dialog.position, name: dialog.name })
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Paragraph
        Accessible.name: text
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        PrimaryButton {
            id: confirmButton
            objectName: "cancelItemConfirm"
            text: Messages.t("pdv:cancelItem.confirm")
            Layout.fillWidth: true
            onClicked: dialog.confirmed()
            // The danger style: this removes a line from the sale.
            background: Rectangle {
                radius: 8
                color: Theme.crit
                opacity: confirmButton.down || confirmButton.hovered ? 0.85 : 1
                border.width: confirmButton.activeFocus ? Theme.focusRingWidth : 0
                border.color: Theme.accent
            }
        }
        KeyCap { text: "Enter" }
    }
}
