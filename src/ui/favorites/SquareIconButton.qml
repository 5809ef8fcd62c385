pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A header control: a bold symbol on a card-coloured 36 × 36 square with rounded corners.
AbstractButton {
    id: control
    property string symbol
    property real symbolSize: 18
    property string accessibleName

    implicitWidth: 36
    implicitHeight: 36
    Accessible.role: Accessible.Button
    Accessible.name: control.accessibleName
    Accessible.onPressAction: if (control.enabled) control.clicked()
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            symbol: control.symbol
            size: control.symbolSize
            color: Theme.veltuneText
        }
    }
    background: Rectangle {
        radius: 12
        color: Theme.veltuneCardBG
    }
}
