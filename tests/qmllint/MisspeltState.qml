import QtQuick
import Trelva.Pdv

// A screen state spelt wrong, which qmllint must refuse.
Item {
    property SaleWorkspace workspace: null
    visible: workspace !== null && workspace.screen === SaleWorkspace.Paymnt
}
