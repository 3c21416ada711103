import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The only screen of a production start without a working OS credential vault. Its two texts
// are catalogue keys, so that the start-failure screen shows its own in the same card.
CenteredCard {
    id: screen

    property string titleKey: "pdv:unsupported.title"
    property string textKey: "pdv:unsupported.text"

    cardWidth: 560
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text

    Heading {
        id: title
        text: Messages.t(screen.titleKey)
        Layout.fillWidth: true
    }
    Text {
        text: Messages.t(screen.textKey)
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Paragraph
        Accessible.name: text
    }
}
