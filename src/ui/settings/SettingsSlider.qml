pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A whole-step slider in the accent colour that reports every move while dragged. The owner
// binds savedValue to what is stored and stores the value on moved(); a change made by drag, key,
// wheel or screen reader is reported the same way.
Slider {
    id: control
    property real savedValue: 0
    // The range and step the accessibility interface reports (it reads these names).
    readonly property real minimumValue: Math.min(control.from, control.to)
    readonly property real maximumValue: Math.max(control.from, control.to)
    stepSize: 1
    snapMode: Slider.SnapAlways
    live: true
    value: control.savedValue
    Accessible.role: Accessible.Slider
    Accessible.onIncreaseAction: control.increase()
    Accessible.onDecreaseAction: control.decrease()

    property bool _complete: false
    Component.onCompleted: control._complete = true
    // A screen reader sets the value itself: no press, no moved(). Outside a press (a drag or a
    // key emits moved() on its own), a value that differs from the stored one is reported as a
    // move; then the value follows the store again, so what shows is what was kept.
    onValueChanged: {
        if (!control._complete || control.pressed || control.value === control.savedValue)
            return
        control.moved()
        control.value = Qt.binding(() => control.savedValue)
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
