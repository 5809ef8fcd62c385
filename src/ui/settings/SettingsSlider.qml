pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A whole-step slider in the accent colour that reports every move while dragged.
Slider {
    id: control
    stepSize: 1
    snapMode: Slider.SnapAlways
    live: true
    Accessible.role: Accessible.Slider
    // A screen reader's step is saved as a drag is: the owner hears moved().
    Accessible.onIncreaseAction: {
        control.increase()
        control.moved()
    }
    Accessible.onDecreaseAction: {
        control.decrease()
        control.moved()
    }

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: Qt.alpha(Theme.gray, 0.3)
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.veltunePink
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 24
        implicitHeight: 24
        radius: Theme.radiusL
        color: "white"
        border.width: 1
        border.color: Qt.alpha(Theme.gray, 0.35)
    }
}
