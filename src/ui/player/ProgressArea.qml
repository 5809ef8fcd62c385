pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell
import Tavrin.Player

// The seek bar and the two times. The bar follows the finger; the player seeks once, on release.
Column {
    id: root
    required property PlayerViewModel viewModel
    spacing: Theme.spacingM

    Item {
        id: bar
        objectName: "seekBar"
        width: root.width
        height: 20
        readonly property real knobX: Math.max(0, Math.min(width * root.viewModel.fraction, width))
        Accessible.role: Accessible.Slider
        Accessible.name: "播放进度"
        Accessible.description: root.viewModel.elapsedText + " / " + root.viewModel.totalText
        // What a screen reader reads of a slider, in seconds; Increase and Decrease step 5 s.
        readonly property real value: root.viewModel.shownSeconds
        readonly property real minimumValue: 0
        readonly property real maximumValue: root.viewModel.durationSeconds
        readonly property real stepSize: 5
        Accessible.onIncreaseAction: root.viewModel.seekBy(stepSize)
        Accessible.onDecreaseAction: root.viewModel.seekBy(-stepSize)
        // In the Tab chain: once focused, Left and Right step like a screen reader's Decrease and
        // Increase (the window's own arrow shortcuts leave them to it).
        activeFocusOnTab: true
        Accessible.focusable: true
        readonly property bool takesArrowKeys: true
        Keys.onLeftPressed: root.viewModel.seekBy(-stepSize)
        Keys.onRightPressed: root.viewModel.seekBy(stepSize)

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: Qt.alpha(Theme.veltuneText, 0.2)
        }
        Rectangle {
            objectName: "seekFill"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.knobX
            height: 4
            radius: 2
            color: Theme.veltunePink
        }
        Rectangle {
            objectName: "seekKnob"
            x: bar.knobX - width / 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: Theme.veltuneText
            border.color: Qt.rgba(0, 0, 0, 0.15)
        }
        MouseArea {
            objectName: "seekArea"
            anchors.fill: parent
            preventStealing: true
            onPressed: mouse => root.viewModel.dragSeek(mouse.x, bar.width)
            onPositionChanged: mouse => root.viewModel.dragSeek(mouse.x, bar.width)
            onReleased: mouse => root.viewModel.releaseSeek(mouse.x, bar.width)
            // Another gesture took the press (a vertical drag closes the sheet): end the drag.
            onCanceled: root.viewModel.cancelSeek()
        }
    }
    Item {
        width: root.width
        height: elapsed.implicitHeight
        Text {
            id: elapsed
            objectName: "elapsedText"
            y: -5
            text: root.viewModel.elapsedText
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: Theme.fontCaption2
            color: Theme.veltuneSubText
        }
        Text {
            objectName: "totalText"
            y: -5
            anchors.right: parent.right
            text: root.viewModel.totalText
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: Theme.fontCaption2
            color: Theme.veltuneSubText
        }
    }
}
