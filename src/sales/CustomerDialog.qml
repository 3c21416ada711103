import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The customer's CPF for the fiscal note (F6). The caller starts the model from the cart, sets
// model.answer on answered and closes the dialog on answered or cancelled.
ModalDialog {
    id: dialog

    readonly property alias model: customer

    signal answered()
    signal cancelled()

    title: Messages.t("pdv:customer.title")
    closeLabel: Messages.t("pdv:movement.cancel")
    onCloseRequested: dialog.cancelled()

    CustomerDialogModel {
        id: customer
        objectName: "customerModel"
        onAnswered: dialog.answered()
    }

    onOpened: {
        cpfField.forceActiveFocus()
        cpfField.cursorPosition = cpfField.length
    }

    FormLabel { text: Messages.t("pdv:customer.label") }
    FormField {
        id: cpfField
        objectName: "customerCpf"
        digits: true
        text: customer.cpfText
        placeholderText: "000.000.000-00"
        invalid: customer.errorText.length > 0
        describedBy: customer.errorText.length > 0 ? customer.errorText
                                                   : Messages.t("pdv:customer.hint")
        Accessible.name: Messages.t("pdv:customer.label")
        onTextEdited: customer.cpfText = text
        Keys.onReturnPressed: customer.submit()
        Keys.onEnterPressed: customer.submit()
    }
    FormHint { text: Messages.t("pdv:customer.hint") }
    FormAlert {
        objectName: "customerError"
        text: customer.errorText
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        PrimaryButton {
            objectName: "customerSave"
            text: Messages.t("pdv:customer.save")
            Layout.fillWidth: true
            onClicked: customer.submit()
        }
        KeyCap { text: "Enter" }
    }
}
