pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// A small round icon button of the mini players.
AbstractButton {
    id: control
    property string symbol
    property real iconSize: 13
    property real diameter: 30
    property color fill: Qt.alpha(Theme.veltuneDarkBG, 0.15)
    property color iconColor: Theme.veltuneText

    // text names the button for screen readers (the icon says it for everyone else).
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    Accessible.onPressAction: control.clicked()
    Layout.preferredWidth: diameter
    Layout.preferredHeight: diameter
    implicitWidth: diameter
    implicitHeight: diameter
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            symbol: control.symbol
            size: control.iconSize
            color: control.iconColor
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.fill
    }
}
