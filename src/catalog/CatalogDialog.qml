import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// Product search (F2) and price check (F3). The query field leads: in search mode it acts as a
// combo box over the results, whose highlighted row it moves with the arrows, Page Up/Down,
// Home and End. The caller adds the picked product (model.picked) and closes the dialog on
// picked or cancelled.
ModalDialog {
    id: dialog

    property alias catalog: catalogModel.catalog
    // "search" or "price".
    property alias mode: catalogModel.mode
    property string initialQuery: ""
    readonly property alias model: catalogModel

    signal picked()
    signal cancelled()

    title: catalogModel.title
    onCloseRequested: dialog.cancelled()

    component DetailLine: RowLayout {
        property alias label: labelText.text
        property alias value: valueText.text
        Layout.fillWidth: true
        visible: value.length > 0
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: label + ": " + value

        Text {
            id: labelText
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: 13
            Layout.preferredWidth: 130
            Accessible.ignored: true
        }
        Text {
            id: valueText
            color: Theme.text
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Accessible.ignored: true
        }
    }

    CatalogDialogModel {
        id: catalogModel
        objectName: "catalogModel"
        onProductPicked: dialog.picked()
    }

    onOpened: {
        catalogModel.open(dialog.initialQuery)
        queryField.forceActiveFocus()
        queryField.cursorPosition = queryField.length
    }

    FormLabel { text: Messages.t("pdv:catalog.queryLabel") }
    FormField {
        id: queryField
        objectName: "catalogQueryField"
        text: catalogModel.query
        placeholderText: Messages.t("pdv:catalog.queryPlaceholder")
        Accessible.role: catalogModel.mode === "search" ? Accessible.ComboBox : Accessible.EditableText
        Accessible.name: Messages.t("pdv:catalog.queryLabel")
        onTextEdited: catalogModel.query = text
        Keys.onPressed: (event) => {
            if (event.modifiers === Qt.NoModifier || event.modifiers === Qt.KeypadModifier)
                event.accepted = catalogModel.handleKey(event.key)
        }
    }

    Text {
        objectName: "catalogMessage"
        visible: text.length > 0
        text: catalogModel.message
        color: catalogModel.notSynced ? Theme.warnText : Theme.muted
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        id: resultList
        objectName: "catalogResults"
        visible: catalogModel.mode === "search" && count > 0
        model: catalogModel.results
        currentIndex: catalogModel.highlightedIndex
        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 4 * 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: false
        Accessible.role: Accessible.List
        Accessible.name: Messages.t("pdv:catalog.resultsLabel")

        delegate: Rectangle {
            id: row
            required property int index
            required property var modelData
            readonly property bool current: index === catalogModel.highlightedIndex
            width: ListView.view.width
            height: 48
            radius: 6
            color: current ? Theme.tint(Theme.accent, 0.18) : "transparent"
            border.width: current ? 1 : 0
            border.color: Theme.accent
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name + ", " + modelData.sku + ", " + modelData.price
            Accessible.selected: current

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: row.modelData.name
                        color: Theme.text
                        font.family: Theme.uiFont
                        font.pixelSize: Theme.baseFontPx
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Text {
                        text: row.modelData.price
                        color: Theme.text
                        font.family: Theme.monoFont
                        font.pixelSize: Theme.baseFontPx
                        Accessible.ignored: true
                    }
                }
                Text {
                    text: row.modelData.sku
                    color: Theme.muted
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    Accessible.ignored: true
                }
            }
            // The query field keeps the focus: a press only picks.
            MouseArea {
                anchors.fill: parent
                onClicked: catalogModel.pickRow(row.index)
            }
        }
    }

    Rectangle {
        id: detailPanel
        objectName: "catalogDetail"
        // The highlighted product's texts, keyed by field; empty while nothing is highlighted.
        readonly property var detail: catalogModel.detail
        visible: detailPanel.detail.name !== undefined
        Layout.fillWidth: true
        implicitHeight: detailColumn.implicitHeight + 24
        radius: 8
        color: Theme.surface2
        border.color: Theme.line
        Accessible.role: Accessible.Grouping
        Accessible.name: Messages.t("pdv:catalog.detailLabel")

        ColumnLayout {
            id: detailColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6

            Text {
                text: detailPanel.detail.name ?? ""
                color: Theme.text
                font.family: Theme.displayFont
                font.pixelSize: Theme.baseFontPx * 1.2
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                text: detailPanel.detail.subtitle ?? ""
                visible: text.length > 0
                color: Theme.muted
                font.family: Theme.uiFont
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            DetailLine {
                label: Messages.t("pdv:catalog.sku")
                value: detailPanel.detail.sku ?? ""
            }
            DetailLine {
                label: Messages.t("pdv:catalog.codes")
                value: detailPanel.detail.codes ?? ""
            }
            DetailLine {
                label: Messages.t("pdv:catalog.unitPrice")
                value: detailPanel.detail.unitPrice ?? ""
            }
            DetailLine {
                label: Messages.t("pdv:catalog.priceOrigin")
                value: detailPanel.detail.priceOrigin ?? ""
            }

            Rectangle {
                objectName: "catalogPack"
                visible: (detailPanel.detail.pack ?? "").length > 0
                Layout.fillWidth: true
                implicitHeight: packColumn.implicitHeight + 16
                radius: 6
                color: Theme.tint(Theme.info, 0.12)
                border.color: Theme.info
                Accessible.role: Accessible.StaticText
                Accessible.name: packText.text + " " + packTotalText.text

                ColumnLayout {
                    id: packColumn
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 2

                    Text {
                        id: packText
                        text: detailPanel.detail.pack ?? ""
                        color: Theme.text
                        font.family: Theme.uiFont
                        font.pixelSize: Theme.baseFontPx
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Text {
                        id: packTotalText
                        objectName: "catalogPackTotal"
                        text: detailPanel.detail.packTotal ?? ""
                        visible: text.length > 0
                        color: Theme.text
                        font.family: Theme.uiFont
                        font.pixelSize: Theme.baseFontPx
                        font.weight: Font.DemiBold
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    FormHint { text: catalogModel.hint }
}
