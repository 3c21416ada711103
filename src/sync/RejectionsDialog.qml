import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// The records the server refused: those waiting for an operator's acknowledgement, and those
// already seen, filtered by kind. The caller closes it on closeRequested.
ModalDialog {
    id: dialog

    required property RejectionsDialogModel model

    title: Messages.t("pdv:rejections.title")
    closeLabel: Messages.t("pdv:rejections.close")

    component Note: Text {
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        visible: text !== ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component Line: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component SectionTitle: Text {
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        font.weight: Font.DemiBold
        Layout.fillWidth: true
        Layout.topMargin: 4
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Text {
        text: Messages.t("pdv:rejections.intro")
        color: Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Paragraph
        Accessible.name: text
    }

    SectionTitle {
        text: Messages.t("pdv:rejections.pendingTitle")
    }

    Note {
        visible: dialog.model.waiting.length === 0
        text: Messages.t("pdv:rejections.nonePending")
    }

    Repeater {
        model: dialog.model.waiting

        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Line {
                    text: modelData.line
                }
                Note {
                    text: modelData.note
                }
            }
            PrimaryButton {
                objectName: "acknowledgeButton"
                text: Messages.t("pdv:rejections.acknowledge")
                enabled: dialog.model.canAcknowledge
                Accessible.name: text + ": " + modelData.line
                onClicked: dialog.model.acknowledge(modelData.id)
            }
        }
    }

    PrimaryButton {
        objectName: "acknowledgeAllButton"
        visible: dialog.model.canAcknowledgeAll
        enabled: dialog.model.canAcknowledge
        text: Messages.t("pdv:rejections.acknowledgeAll")
        Layout.alignment: Qt.AlignRight
        onClicked: dialog.model.acknowledgeAll()
    }

    SectionTitle {
        visible: dialog.model.hasSeen
        text: Messages.t("pdv:rejections.seenTitle")
    }

    RowLayout {
        visible: dialog.model.hasSeen
        spacing: 8

        Text {
            text: Messages.t("pdv:rejections.seenFilter")
            color: Theme.text
            font.family: Theme.uiFont
            font.pixelSize: 13
            Accessible.ignored: true
        }
        ChoiceBox {
            id: filterBox
            objectName: "seenFilter"
            implicitHeight: 32
            model: [
                { name: "all", label: Messages.t("pdv:rejections.filter.all") },
                { name: "sale", label: Messages.t("pdv:rejections.filter.sale") },
                { name: "cash", label: Messages.t("pdv:rejections.filter.cash") }
            ]
            // The model's filter is set once the choices exist; afterwards the box leads.
            Component.onCompleted: currentIndex = indexOfValue(dialog.model.filter)
            font.pixelSize: 13
            onActivated: dialog.model.filter = currentValue
            Accessible.name: Messages.t("pdv:rejections.seenFilter")
        }
    }

    Repeater {
        model: dialog.model.hasSeen ? dialog.model.seen : []

        ColumnLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 2

            Line {
                text: modelData.line
            }
            Note {
                text: modelData.note
            }
        }
    }
}
