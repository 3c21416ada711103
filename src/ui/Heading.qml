import QtQuick
import Trelva.Pdv

// A heading in the display font.
Text {
    color: Theme.text
    font.family: Theme.displayFont
    font.pixelSize: Theme.baseFontPx * 1.5
    font.weight: Font.DemiBold
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
