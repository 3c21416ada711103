import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The count and review table: one row per payment method. On the count step cash and the
// standalone card machine are typed in, the others read "automático", and every expected
// amount reads "oculto"; on review each difference is a badge, critical past the limit.
GridLayout {
    id: table

    required property ClosingFlowModel flow
    readonly property bool counting: flow.step === ClosingFlowModel.Count

    function cashField() {
        for (let i = 0; i < cells.count; ++i) {
            const cell = cells.itemAt(i)
            if (cell && cell.method === "cash")
                return cell.field
        }
        return null
    }

    columns: 4
    columnSpacing: 16
    rowSpacing: 8
    Accessible.role: Accessible.Table

    Repeater {
        model: [Messages.t("pdv:closing.columns.method"), Messages.t("pdv:closing.columns.counted"),
                Messages.t("pdv:closing.columns.expected"), Messages.t("pdv:closing.columns.difference")]
        delegate: Text {
            required property string modelData
            required property int index
            text: modelData
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx * 0.875
            font.weight: Font.DemiBold
            horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
            Layout.fillWidth: index === 0
            Layout.preferredWidth: index === 0 ? -1 : 170
            Accessible.role: Accessible.ColumnHeader
            Accessible.name: text
        }
    }

    Repeater {
        id: cells
        model: table.flow.rows
        delegate: Item {
            id: row

            required property var modelData
            readonly property string method: modelData.method
            readonly property alias field: money

            // Each row fills four cells of the grid through its children below.
            Layout.columnSpan: 4
            Layout.fillWidth: true
            // Only the count step holds fields; the review's rows stay low so the limit line
            // below them fits on the screen.
            implicitHeight: table.counting ? Math.max(Theme.controlHeight, 32) : 32

            RowLayout {
                anchors.fill: parent
                spacing: 16
                Accessible.role: Accessible.Row

                Text {
                    text: row.modelData.name
                    color: Theme.text
                    font.family: Theme.uiFont
                    font.pixelSize: Theme.baseFontPx
                    Layout.fillWidth: true
                    Accessible.role: Accessible.RowHeader
                    Accessible.name: text
                }
                Item {
                    Layout.preferredWidth: 170
                    implicitHeight: money.implicitHeight
                    MoneyField {
                        id: money
                        objectName: "count_" + row.method
                        anchors.fill: parent
                        visible: table.counting && row.modelData.manual
                        label: Messages.t("pdv:closing.columns.counted") + ": " + row.modelData.name
                        cents: row.method === "cash" ? table.flow.cashCents : table.flow.posManualCents // qmllint disable type
                        onCentsChanged: { // qmllint disable type
                            if (row.method === "cash")
                                table.flow.cashCents = cents
                            else if (row.method === "pos_manual")
                                table.flow.posManualCents = cents
                        }
                        Keys.onReturnPressed: table.flow.primary()
                        Keys.onEnterPressed: table.flow.primary()
                    }
                    Text {
                        anchors.fill: parent
                        visible: !money.visible
                        text: row.modelData.counted
                        color: table.counting ? Theme.muted : Theme.text
                        font.family: table.counting ? Theme.uiFont : Theme.monoFont
                        font.pixelSize: Theme.baseFontPx
                        horizontalAlignment: Text.AlignRight
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.Cell
                        Accessible.name: text
                    }
                }
                Text {
                    objectName: "expected_" + row.method
                    Layout.preferredWidth: 170
                    text: row.modelData.expected
                    color: table.counting ? Theme.muted : Theme.text
                    font.family: table.counting ? Theme.uiFont : Theme.monoFont
                    font.pixelSize: Theme.baseFontPx
                    horizontalAlignment: Text.AlignRight
                    Accessible.role: Accessible.Cell
                    Accessible.name: text
                }
                Item {
                    Layout.preferredWidth: 170
                    implicitHeight: 28
                    Text {
                        objectName: "difference_" + row.method
                        anchors.fill: parent
                        visible: table.counting
                        text: row.modelData.difference
                        color: Theme.muted
                        font.family: Theme.uiFont
                        font.pixelSize: Theme.baseFontPx
                        horizontalAlignment: Text.AlignRight
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.Cell
                        Accessible.name: text
                    }
                    ClosingBadge {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !table.counting
                        text: row.modelData.difference
                        tone: row.modelData.critical ? Theme.crit : Theme.ok
                    }
                }
            }
        }
    }
}
