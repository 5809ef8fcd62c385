pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A sheet from the bottom of the player. Shown while the owner says so; Escape or a tap above
// it asks the owner to close it.
Popup {
    id: root
    property bool shown: false
    property real sheetHeight: 400
    signal dismissRequested()

    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 0
    height: Math.min(sheetHeight, parent ? parent.height - 40 : sheetHeight)
    padding: 0
    modal: true
    dim: true
    // Takes the keyboard while open (Tab stays inside; Escape closes this sheet only) and gives
    // it back on close.
    focus: true
    visible: shown
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (root.shown) root.dismissRequested()

    background: Rectangle {
        color: Theme.veltuneDarkBG
        radius: Theme.radiusXl
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }
    enter: Transition { NumberAnimation { property: "y"; from: root.parent ? root.parent.height : 0; duration: Theme.animationDuration; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.animationDuration } }
}
