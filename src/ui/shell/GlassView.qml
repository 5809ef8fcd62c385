pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// A frosted panel to place behind content: a soft tint with a faint gradient border. Qt Quick
// 6.4 has no live backdrop blur, so the frost is a translucent card colour.
Item {
    id: root
    property real cornerRadius: 20
    property real tintOpacity: 0.2
    readonly property color base: Theme.dark ? "white" : "black"

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: Qt.alpha(Theme.veltuneCardBG, 0.8)
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: Qt.alpha(root.base, root.tintOpacity) }
            GradientStop { position: 1; color: Qt.alpha(root.base, root.tintOpacity * 0.5) }
        }
        border.width: 1
        border.color: Qt.alpha(root.base, 0.25)
    }
}
