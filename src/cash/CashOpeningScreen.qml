import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The opening of the cash register: the float in the drawer, then the open session in the
// desk. F12 asks the caller to switch operator; no other function key acts here.
Item {
    id: screen

    property alias desk: opening.desk
    // The application's FunctionKeyDispatcher.
    property QtObject functionKeys: null
    readonly property alias model: opening

    signal opened()
    signal switchOperator()

    CashOpeningModel {
        id: opening
        objectName: "openingModel"
        onOpened: screen.opened()
    }

    FunctionKeyScope {
        dispatcher: screen.functionKeys
        handlers: ({ switchOperator: () => screen.switchOperator() })
    }

    Component.onCompleted: amountField.forceActiveFocus()

    CenteredCard {
        anchors.fill: parent
        cardWidth: 440

        Heading {
            text: Messages.t("pdv:cash.open.title")
            Layout.fillWidth: true
        }
        Text {
            text: Messages.t("pdv:cash.open.help")
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Paragraph
            Accessible.name: text
        }

        FormLabel { text: Messages.t("pdv:cash.open.amountLabel") }
        MoneyField {
            id: amountField
            objectName: "openingAmount"
            label: Messages.t("pdv:cash.open.amountLabel")
            cents: opening.amountCents // qmllint disable type
            onCentsChanged: opening.amountCents = cents // qmllint disable type
            Layout.fillWidth: true
            Keys.onReturnPressed: opening.submit()
            Keys.onEnterPressed: opening.submit()
        }
        FormAlert {
            objectName: "openingError"
            text: opening.errorText
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            PrimaryButton {
                objectName: "openingSubmit"
                text: opening.busy ? Messages.t("pdv:cash.open.submitting")
                                   : Messages.t("pdv:cash.open.submit")
                enabled: !opening.busy
                Layout.fillWidth: true
                onClicked: opening.submit()
            }
            KeyCap { text: "Enter" }
        }
    }
}
