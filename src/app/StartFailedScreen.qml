import QtQuick
import Trelva.Pdv

// The only screen of a start whose services could not be built; the reason is in the log.
UnsupportedScreen {
    titleKey: "pdv:boot.failedTitle"
    textKey: "pdv:boot.failedText"
}
