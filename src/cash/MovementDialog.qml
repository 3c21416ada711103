import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Supply and withdrawal (F4). When the movement needs a supervisor, the approval dialog stands
// in for the form; a refusal brings the form back with its text. The caller closes this on
// recorded (showing the notice) or cancelled.
Item {
    id: root

    property alias desk: movement.desk
    // The access screens' view of the terminal, for the supervisor's check.
    property QtObject access: null
    readonly property alias model: movement

    signal recorded(string notice)
    signal cancelled()

    anchors.fill: parent
    z: 1000

    MovementDialogModel {
        id: movement
        objectName: "movementModel"
        onRecorded: (notice) => root.recorded(notice)
        onCancelled: root.cancelled()
    }

    Loader {
        anchors.fill: parent
        active: !movement.approvalOpen
        sourceComponent: ModalDialog {
            id: dialog

            title: Messages.t("pdv:movement.title")
            closeLabel: Messages.t("pdv:movement.cancel")
            // Once the movement is on its way its answer must reach the sale screen.
            closeEnabled: !movement.busy
            onCloseRequested: movement.cancel()

            onOpened: typeBox.forceActiveFocus()

            FormLabel { text: Messages.t("pdv:movement.type") }
            ChoiceBox {
                id: typeBox
                objectName: "movementType"
                Layout.fillWidth: true
                model: [
                    { name: "withdrawal", label: Messages.t("pdv:movement.withdrawal") },
                    { name: "supply", label: Messages.t("pdv:movement.supply") }
                ]
                currentIndex: movement.type === "supply" ? 1 : 0
                onActivated: movement.type = currentValue
                onSubmitted: movement.submit()
                Accessible.name: Messages.t("pdv:movement.type")
            }

            FormLabel { text: Messages.t("pdv:movement.amount") }
            MoneyField {
                objectName: "movementAmount"
                label: Messages.t("pdv:movement.amount")
                cents: movement.amountCents // qmllint disable type
                onCentsChanged: movement.amountCents = cents // qmllint disable type
                Layout.fillWidth: true
                Keys.onReturnPressed: movement.submit()
                Keys.onEnterPressed: movement.submit()
            }

            FormLabel { text: Messages.t("pdv:movement.reason") }
            FormField {
                objectName: "movementReason"
                text: movement.reason
                maximumLength: 200
                // No suggestions and nothing remembered from earlier entries.
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                invalid: movement.errorText.length > 0
                describedBy: movement.errorText
                Accessible.name: Messages.t("pdv:movement.reason")
                onTextEdited: movement.reason = text
                Keys.onReturnPressed: movement.submit()
                Keys.onEnterPressed: movement.submit()
            }

            FormAlert {
                objectName: "movementError"
                text: movement.errorText
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                PrimaryButton {
                    objectName: "movementSubmit"
                    text: Messages.t("pdv:movement.submit")
                    enabled: !movement.busy
                    Layout.fillWidth: true
                    onClicked: movement.submit()
                }
                KeyCap { text: "Enter" }
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: movement.approvalOpen
        sourceComponent: ApprovalDialog {
            objectName: "movementApproval"
            access: root.access
            kind: movement.approvalKind
            detail: movement.approvalDetail
            onApproved: (userId, name) => movement.approve(userId, name)
            onCancelled: movement.cancelApproval()
        }
    }
}
