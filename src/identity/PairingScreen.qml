import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// One form: code, terminal name and server address. The model holds the state and every step;
// this file lays out, binds and forwards keys.
Item {
    id: screen

    property alias machine: pairing.machine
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

    component FieldLabel: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        font.weight: Font.DemiBold
        Layout.fillWidth: true
        Layout.topMargin: 4
        Accessible.ignored: true
    }

    component Hint: Text {
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx * 0.875
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component Field: TextField {
        id: field
        property bool invalid: false
        implicitHeight: Theme.controlHeight
        Layout.fillWidth: true
        color: Theme.text
        placeholderTextColor: Theme.muted
        selectByMouse: true
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        Accessible.role: Accessible.EditableText
        Accessible.description: placeholderText
        background: Rectangle {
            radius: 8
            color: Theme.page
            border.width: field.activeFocus ? Theme.focusRingWidth : 1
            border.color: field.activeFocus ? Theme.accent : (field.invalid ? Theme.crit : Theme.line)
        }
    }

    CenteredCard {
        id: card
        anchors.fill: parent
        cardWidth: 520

        Heading {
            text: Messages.t("pdv:pairing.title")
            Layout.fillWidth: true
        }

        Rectangle {
            objectName: "pairingNotice"
            visible: pairing.noticeText.length > 0
            Layout.fillWidth: true
            implicitHeight: noticeLabel.implicitHeight + 20
            radius: 8
            color: "transparent"
            border.color: Theme.warn
            border.width: 1
            Accessible.role: Accessible.AlertMessage
            Accessible.name: pairing.noticeText

            Text {
                id: noticeLabel
                anchors.fill: parent
                anchors.margins: 10
                text: pairing.noticeText
                color: Theme.dark ? Theme.warn : Theme.warnText
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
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

        FieldLabel { text: Messages.t("pdv:pairing.codeLabel") }
        Field {
            id: codeField
            objectName: "codeField"
            text: pairing.code
            maximumLength: 9
            placeholderText: "XXXX-XXXX"
            invalid: pairing.errorText.length > 0
            font.family: Theme.monoFont
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            Accessible.name: Messages.t("pdv:pairing.codeLabel")
            onTextEdited: pairing.code = text
            Keys.onReturnPressed: pairing.codeAccepted()
            Keys.onEnterPressed: pairing.codeAccepted()
        }
        Hint { text: Messages.t("pdv:pairing.codeHint") }

        FieldLabel { text: Messages.t("pdv:pairing.nameLabel") }
        Field {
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

        FieldLabel { text: Messages.t("pdv:pairing.serverLabel") }
        Field {
            id: serverField
            objectName: "serverField"
            text: pairing.serverUrl
            maximumLength: 200
            placeholderText: Messages.t("pdv:pairing.serverPlaceholder")
            font.family: Theme.monoFont
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            Accessible.name: Messages.t("pdv:pairing.serverLabel")
            onTextEdited: pairing.serverUrl = text
            Keys.onReturnPressed: pairing.submit()
            Keys.onEnterPressed: pairing.submit()
        }
        Hint { text: Messages.t("pdv:pairing.serverHint") }

        Text {
            objectName: "pairingError"
            visible: pairing.errorText.length > 0
            text: pairing.errorText
            color: Theme.crit
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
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
