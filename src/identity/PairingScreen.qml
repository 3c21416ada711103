import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// One form: code, terminal name and server address. The model holds the state and every step;
// this file lays out, binds and forwards keys.
Item {
    id: screen

    property alias access: pairing.access
    property alias notice: pairing.notice
    readonly property alias model: pairing

    Layout.fillWidth: true
    implicitHeight: card.implicitHeight

    PairingScreenModel {
        id: pairing
        objectName: "pairingModel"
    }

    Connections {
        target: pairing
        function onFocusRequested(field) {
            if (field === "code")
                codeField.forceActiveFocus()
            else if (field === "name")
                nameField.forceActiveFocus()
            else if (field === "server")
                serverField.forceActiveFocus()
        }
    }

    Component.onCompleted: pairing.open()

    CenteredCard {
        id: card
        anchors.fill: parent
        cardWidth: 520

        Heading {
            text: Messages.t("pdv:pairing.title")
            Layout.fillWidth: true
        }

        FormNotice {
            objectName: "pairingNotice"
            text: pairing.noticeText
        }

        Text {
            text: Messages.t("pdv:pairing.help")
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Paragraph
            Accessible.name: text
        }

        FormLabel { text: Messages.t("pdv:pairing.codeLabel") }
        FormField {
            id: codeField
            objectName: "codeField"
            text: pairing.code
            maximumLength: 9
            placeholderText: "XXXX-XXXX"
            invalid: pairing.errorText.length > 0
            font.family: Theme.monoFont
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            describedBy: Messages.t("pdv:pairing.codeHint")
            Accessible.name: Messages.t("pdv:pairing.codeLabel")
            onTextEdited: pairing.code = text
            Keys.onReturnPressed: pairing.codeAccepted()
            Keys.onEnterPressed: pairing.codeAccepted()
        }
        FormHint { text: Messages.t("pdv:pairing.codeHint") }

        FormLabel { text: Messages.t("pdv:pairing.nameLabel") }
        FormField {
            id: nameField
            objectName: "nameField"
            text: pairing.name
            maximumLength: 60
            placeholderText: Messages.t("pdv:pairing.namePlaceholder")
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: Messages.t("pdv:pairing.nameLabel")
            onTextEdited: pairing.name = text
            Keys.onReturnPressed: pairing.submit()
            Keys.onEnterPressed: pairing.submit()
        }

        FormLabel { text: Messages.t("pdv:pairing.serverLabel") }
        FormField {
            id: serverField
            objectName: "serverField"
            text: pairing.serverUrl
            maximumLength: 200
            placeholderText: Messages.t("pdv:pairing.serverPlaceholder")
            font.family: Theme.monoFont
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            describedBy: Messages.t("pdv:pairing.serverHint")
            Accessible.name: Messages.t("pdv:pairing.serverLabel")
            onTextEdited: pairing.serverUrl = text
            Keys.onReturnPressed: pairing.submit()
            Keys.onEnterPressed: pairing.submit()
        }
        FormHint { text: Messages.t("pdv:pairing.serverHint") }

        FormAlert {
            objectName: "pairingError"
            text: pairing.errorText
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            PrimaryButton {
                objectName: "submitButton"
                text: pairing.busy ? Messages.t("pdv:pairing.submitting") : Messages.t("pdv:pairing.submit")
                enabled: !pairing.busy
                Layout.fillWidth: true
                onClicked: pairing.submit()
            }
            KeyCap { text: "Enter" }
        }
    }
}
