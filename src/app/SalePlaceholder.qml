import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Trelva.Pdv

// The sale phase until the sale workspace arrives: the frame for the logged-in operator, with
// the switch-operator action on its button and on F12 anywhere in the phase.
AppFrame {
    id: frame

    // The shell goes first when the window closes: every use of it is guarded.
    contextText: shell ? shell.contextText : ""
    timeZone: shell ? shell.timeZone : ""
    operatorArea: Component {
        RowLayout {
            spacing: 10

            Text {
                objectName: "operatorName"
                text: Messages.t("pdv:sale.operator", { name: frame.shell ? frame.shell.operatorName : "" })
                color: Theme.text
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Button {
                id: switchButton
                objectName: "switchOperatorButton"
                text: Messages.t("pdv:sale.switchOperator")
                implicitHeight: Theme.controlHeight
                font.family: Theme.uiFont
                font.pixelSize: Theme.baseFontPx * 0.875
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: frame.switchOperator()

                contentItem: RowLayout {
                    spacing: 8
                    Text {
                        text: switchButton.text
                        font: switchButton.font
                        color: Theme.primary
                        Accessible.ignored: true
                    }
                    KeyCap { text: "F12" }
                }
                leftPadding: 12
                rightPadding: 8
                background: Rectangle {
                    radius: 8
                    color: switchButton.down || switchButton.hovered ? Theme.tint(Theme.primary, 0.08)
                                                                     : "transparent"
                    border.width: switchButton.activeFocus ? Theme.focusRingWidth : 1
                    border.color: switchButton.activeFocus ? Theme.accent : Theme.line
                }
            }
        }
    }

    function switchOperator() {
        if (shell && shell.machine)
            shell.machine.switchOperator()
    }

    FunctionKeyScope {
        dispatcher: frame.shell ? frame.shell.functionKeys : null
        handlers: ({ switchOperator: frame.switchOperator })
    }

    Item {
        implicitHeight: 320
        Layout.fillWidth: true

        Text {
            objectName: "salePlaceholder"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 560)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Messages.t("pdv:placeholder.sale")
            color: Theme.muted
            font.family: Theme.uiFont
            font.pixelSize: Theme.baseFontPx
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
