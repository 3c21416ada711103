import QtQuick
import QtQuick.Layouts
import Trelva.Pdv

// The closing steps as an ordered list: done steps show ✓, the current one is highlighted and
// marked for assistive technology; at 4 every step is done.
RowLayout {
    id: stepper

    property int currentIndex: 0

    spacing: 8
    Accessible.role: Accessible.List
    Accessible.name: Messages.t("pdv:closing.stepsLabel")

    Repeater {
        model: ["movements", "count", "review", "approval"]
        delegate: RowLayout {
            id: item

            required property string modelData
            required property int index
            readonly property bool done: index < stepper.currentIndex
            readonly property bool current: index === stepper.currentIndex

            objectName: "closingStep_" + modelData
            spacing: 8
            Layout.fillWidth: true
            Accessible.role: Accessible.ListItem
            Accessible.name: label.text
            Accessible.selected: current

            Rectangle {
                implicitWidth: 28
                implicitHeight: 28
                radius: 14
                color: item.current ? Theme.primary : item.done ? Theme.tint(Theme.ok, 0.2) : Theme.surface2
                border.color: item.current ? Theme.primary : item.done ? Theme.ok : Theme.line
                Text {
                    anchors.centerIn: parent
                    text: item.done ? "✓" : String(item.index + 1)
                    color: item.current ? (Theme.dark ? Theme.page : "#ffffff") : Theme.text
                    font.family: Theme.uiFont
                    font.pixelSize: Theme.baseFontPx * 0.875
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
            }
            Text {
                id: label
                text: Messages.t("pdv:closing.steps." + item.modelData)
                color: item.current ? Theme.text : Theme.muted
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx
                font.weight: item.current ? Font.DemiBold : Font.Normal
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.ignored: true
            }
        }
    }
}
