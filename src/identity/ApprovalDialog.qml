import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// A supervisor approves an action with his own code and PIN, checked on this terminal. The
// caller closes the dialog on approved (with the approver) or cancelled.
ModalDialog {
    id: dialog

    property alias access: approval.access
    property alias kind: approval.kind
    // Why approval is needed, from the caller; shown highlighted when given.
    property string detail: ""
    readonly property alias model: approval

    signal approved(string userId, string name)
    signal cancelled()

    title: approval.title
    closeLabel: Messages.t("pdv:approval.cancel")
    onCloseRequested: approval.cancel()

    ApprovalDialogModel {
        id: approval
        objectName: "approvalModel"
        onApproved: (userId, name) => dialog.approved(userId, name)
        onCancelled: dialog.cancelled()
        onFocusRequested: (field) => {
            if (field === "code")
                codeField.forceActiveFocus()
            else if (field === "pin")
                pinField.forceActiveFocus()
        }
    }

    onOpened: approval.open()

    Text {
        text: Messages.t("pdv:approval.intro")
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Paragraph
        Accessible.name: text
    }

    Rectangle {
        objectName: "approvalDetail"
        visible: dialog.detail.length > 0
        Layout.fillWidth: true
        implicitHeight: detailText.implicitHeight + 20
        radius: 8
        color: Theme.tint(Theme.info, 0.12)
        border.color: Theme.info
        border.width: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: dialog.detail

        Text {
            id: detailText
            anchors.fill: parent
            anchors.margins: 10
            text: dialog.detail
            color: Theme.text
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            wrapMode: Text.WordWrap
            Accessible.ignored: true
        }
    }

    FormLabel { text: Messages.t("pdv:approval.code") }
    FormField {
        id: codeField
        objectName: "supervisorCodeField"
        digits: true
        text: approval.operatorCode
        readOnly: approval.busy
        invalid: approval.errorText.length > 0
        describedBy: approval.errorText
        Accessible.name: Messages.t("pdv:approval.code")
        onTextEdited: approval.operatorCode = text
        Keys.onReturnPressed: approval.submit()
        Keys.onEnterPressed: approval.submit()
    }

    FormLabel { text: Messages.t("pdv:approval.pin") }
    FormField {
        id: pinField
        objectName: "supervisorPinField"
        digits: true
        text: approval.pin
        readOnly: approval.busy
        echoMode: TextInput.Password
        placeholderText: Messages.t("pdv:approval.pinPlaceholder")
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                          | Qt.ImhHiddenText
        invalid: approval.errorText.length > 0
        describedBy: Messages.t("pdv:approval.pinHint")
        Accessible.name: Messages.t("pdv:approval.pin")
        Accessible.passwordEdit: true
        onTextEdited: approval.pin = text
        Keys.onReturnPressed: approval.submit()
        Keys.onEnterPressed: approval.submit()
    }
    FormHint { text: Messages.t("pdv:approval.pinHint") }

    FormAlert {
        objectName: "approvalError"
        text: approval.errorText
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        PrimaryButton {
            objectName: "approveButton"
            text: approval.busy ? Messages.t("pdv:approval.checking") : Messages.t("pdv:approval.submit")
            enabled: !approval.busy
            Layout.fillWidth: true
            onClicked: approval.submit()
        }
        KeyCap { text: "Enter" }
    }
}
