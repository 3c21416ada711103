import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Operator code, PIN and an on-screen keypad. The model holds the state and every step; this
// file lays out, binds and forwards keys.
Item {
    id: screen

    property alias access: login.access
    readonly property alias model: login

    Layout.fillWidth: true
    implicitHeight: card.implicitHeight

    LoginScreenModel {
        id: login
        objectName: "loginModel"
    }

    Connections {
        target: login
        function onFocusRequested(field) {
            if (field === "code")
                codeField.forceActiveFocus()
            else if (field === "pin")
                pinField.forceActiveFocus()
        }
    }

    Component.onCompleted: login.open()

    // One key of the keypad. It never takes the focus, so typing goes on in the field.
    component KeypadKey: Button {
        id: key

        property string label: text

        focusPolicy: Qt.NoFocus
        Layout.preferredWidth: 84
        Layout.preferredHeight: Theme.controlHeight + 4
        font.family: Theme.monoFont
        font.pixelSize: Theme.baseFontPx * 1.25
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Button
        Accessible.name: label

        contentItem: Text {
            text: key.text
            font: key.font
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: key.down ? Theme.line : Theme.page
            border.color: Theme.line
            opacity: key.enabled ? 1 : 0.5
        }
    }

    CenteredCard {
        id: card
        anchors.fill: parent
        cardWidth: 720

        Heading {
            text: Messages.t("pdv:operatorLogin.title")
            Layout.fillWidth: true
        }

        Text {
            objectName: "terminalLine"
            visible: text.length > 0
            text: login.terminalText
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        FormNotice {
            objectName: "offlineNotice"
            text: login.offlineNotice ? Messages.t("pdv:operatorLogin.offlineNotice") : ""
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 32

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 280
                Layout.alignment: Qt.AlignTop
                spacing: 12

                FormLabel { text: Messages.t("pdv:operatorLogin.operatorCode") }
                FormField {
                    id: codeField
                    objectName: "operatorCodeField"
                    digits: true
                    text: login.operatorCode
                    readOnly: login.busy
                    invalid: login.errorText.length > 0
                    describedBy: login.errorText
                    Accessible.name: Messages.t("pdv:operatorLogin.operatorCode")
                    onTextEdited: login.operatorCode = text
                    onActiveFocusChanged: if (activeFocus) login.fieldFocused("code")
                    Keys.onReturnPressed: login.codeAccepted()
                    Keys.onEnterPressed: login.codeAccepted()
                }

                FormLabel { text: Messages.t("pdv:operatorLogin.pin") }
                FormField {
                    id: pinField
                    objectName: "pinField"
                    digits: true
                    text: login.pin
                    readOnly: login.busy
                    echoMode: TextInput.Password
                    placeholderText: Messages.t("pdv:operatorLogin.pinPlaceholder")
                    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                      | Qt.ImhHiddenText
                    invalid: login.errorText.length > 0
                    describedBy: login.errorText
                    Accessible.name: Messages.t("pdv:operatorLogin.pin")
                    Accessible.passwordEdit: true
                    onTextEdited: login.pin = text
                    onActiveFocusChanged: if (activeFocus) login.fieldFocused("pin")
                    Keys.onReturnPressed: login.submit()
                    Keys.onEnterPressed: login.submit()
                    Keys.onEscapePressed: login.clearPin()
                }

                FormAlert {
                    objectName: "loginError"
                    text: login.errorText
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 12

                    PrimaryButton {
                        objectName: "submitButton"
                        text: login.busy ? Messages.t("pdv:operatorLogin.submitting")
                                         : Messages.t("pdv:operatorLogin.submit")
                        enabled: !login.busy
                        Layout.fillWidth: true
                        onClicked: login.submit()
                    }
                    KeyCap { text: "Enter" }
                }
            }

            GridLayout {
                objectName: "keypad"
                Layout.alignment: Qt.AlignTop
                columns: 3
                rowSpacing: 8
                columnSpacing: 8
                enabled: !login.busy
                Accessible.role: Accessible.Grouping
                Accessible.name: Messages.t("pdv:operatorLogin.keypad.label")

                Repeater {
                    model: [1, 2, 3, 4, 5, 6, 7, 8, 9]
                    KeypadKey {
                        required property int modelData
                        objectName: "keypad" + modelData
                        text: modelData
                        onClicked: login.keypadDigit(modelData)
                    }
                }
                KeypadKey {
                    objectName: "keypadClear"
                    text: Messages.t("pdv:operatorLogin.keypad.clear")
                    font.family: Theme.uiFont
                    font.pixelSize: Theme.baseFontPx
                    onClicked: login.keypadClear()
                }
                KeypadKey {
                    objectName: "keypad0"
                    text: "0"
                    onClicked: login.keypadDigit(0)
                }
                KeypadKey {
                    objectName: "keypadBackspace"
                    text: "⌫"
                    label: Messages.t("pdv:operatorLogin.keypad.backspace")
                    font.pixelSize: Theme.baseFontPx * 1.5
                    onClicked: login.keypadBackspace()
                }
            }
        }
    }
}
