import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The only screen of a production start without a working OS credential vault.
CenteredCard {
    cardWidth: 560
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text

    Heading {
        id: title
        text: Messages.t("pdv:unsupported.title")
        Layout.fillWidth: true
    }
    Text {
        text: Messages.t("pdv:unsupported.text")
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Paragraph
        Accessible.name: text
    }
}
