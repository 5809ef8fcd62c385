pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A bare icon that acts as a button.
AbstractButton {
    id: control
    property string symbol
    property real iconSize: 20
    property color iconColor: Theme.veltuneText

    implicitWidth: iconSize + 8
    implicitHeight: iconSize + 8
    Accessible.role: Accessible.Button
    Accessible.onPressAction: control.clicked()
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            symbol: control.symbol
            size: control.iconSize
            color: control.iconColor
        }
    }
    background: null
}
