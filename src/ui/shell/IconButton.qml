pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The app's one icon button: a symbol, bare or on a filled square or circle (radius). text names
// it for screen readers; the icon says it for everyone else.
AbstractButton {
    id: control
    property string symbol
    property real iconSize: 20
    property color iconColor: Theme.veltuneText
    // The button's width and height.
    property real side: iconSize + 8
    property color fill: "transparent"
    property real radius: 0

    implicitWidth: side
    implicitHeight: side
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    // Qt 6.4 gives buttons no working accessible press action of their own.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            symbol: control.symbol
            size: control.iconSize
            color: control.iconColor
        }
    }
    background: Rectangle {
        radius: control.radius
        color: control.fill
    }
}
