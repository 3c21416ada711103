import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// The sale discount (F5): an amount or a percentage of the subtotal. The caller starts the
// model from the cart, applies model.answer on answered and closes the dialog on answered or
// cancelled.
ModalDialog {
    id: dialog

    readonly property alias model: discount

    signal answered()
    signal cancelled()

    title: Messages.t("pdv:discount.title")
    closeLabel: Messages.t("pdv:movement.cancel")
    onCloseRequested: dialog.cancelled()

    DiscountDialogModel {
        id: discount
        objectName: "discountModel"
        onAnswered: dialog.answered()
    }

    onOpened: kindBox.forceActiveFocus()

    Text {
        objectName: "discountSubtotal"
        text: discount.subtotalLine
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        font.weight: Font.DemiBold
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    FormLabel { text: Messages.t("pdv:discount.kind") }
    ChoiceBox {
        id: kindBox
        objectName: "discountKind"
        Layout.fillWidth: true
        model: [
            { name: "amount", label: Messages.t("pdv:discount.kindAmount") },
            { name: "percent", label: Messages.t("pdv:discount.kindPercent") }
        ]
        currentIndex: discount.kind === "percent" ? 1 : 0
        onActivated: discount.kind = currentValue
        onSubmitted: discount.submit()
        Accessible.name: Messages.t("pdv:discount.kind")
    }

    FormLabel {
        text: discount.kind === "percent" ? Messages.t("pdv:discount.labelPercent")
                                          : Messages.t("pdv:discount.label")
    }
    MoneyField {
        id: amountField
        objectName: "discountAmount"
        visible: discount.kind === "amount"
        label: Messages.t("pdv:discount.label")
        cents: discount.amountCents // qmllint disable type
        onCentsChanged: discount.amountCents = cents // qmllint disable type
        Layout.fillWidth: true
        Keys.onReturnPressed: discount.submit()
        Keys.onEnterPressed: discount.submit()
    }
    FormField {
        id: percentField
        objectName: "discountPercent"
        visible: discount.kind === "percent"
        digits: true
        text: discount.percentText
        placeholderText: "0"
        invalid: discount.errorText.length > 0
        describedBy: discount.errorText
        Accessible.name: Messages.t("pdv:discount.labelPercent")
        onTextEdited: discount.percentText = text
        Keys.onReturnPressed: discount.submit()
        Keys.onEnterPressed: discount.submit()
    }

    FormHint { text: Messages.t("pdv:discount.hint") }
    FormAlert {
        objectName: "discountError"
        text: discount.errorText
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        PrimaryButton {
            objectName: "discountApply"
            text: Messages.t("pdv:discount.apply")
            Layout.fillWidth: true
            onClicked: discount.submit()
        }
        KeyCap { text: "Enter" }
    }
}
