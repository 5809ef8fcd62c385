pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// The thin line between two rows of a card.
Rectangle {
    property real strength: 0.15
    width: parent ? parent.width : 0
    height: 1
    color: Qt.alpha(Theme.gray, strength)
}
