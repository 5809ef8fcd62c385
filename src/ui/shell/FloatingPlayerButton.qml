pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Tavrin.Shell

// The bubble mini player: a turning round cover with a gradient ring and a small play/pause
// button. Drag it anywhere; on release it glides to the nearer side within its limits.
Item {
    id: root
    objectName: "bubbleContainer"
    readonly property real buttonSize: 60
    property real topInset: 0
    property real bottomInset: 0
    property point offset: Qt.point(0, 0)
    property point lastOffset: Qt.point(0, 0)
    property bool isDragging: false
    readonly property point anchorPoint: ShellUtils.bubbleAnchor(width, height, topInset, bottomInset)
    readonly property point centre: Qt.point(anchorPoint.x + offset.x, anchorPoint.y + offset.y)

    function clampOffset() {
        const snapped = ShellUtils.bubbleSnap(width, height, topInset, bottomInset,
                                              anchorPoint.x + lastOffset.x, anchorPoint.y + lastOffset.y)
        return Qt.point(snapped.x - anchorPoint.x, snapped.y - anchorPoint.y)
    }
    function resnap() {
        if (width <= 0 || height <= 0)
            return
        const c = clampOffset()
        snapAnimation.stop()
        offset = c
        lastOffset = c
    }
    // Drops the bubble with its centre at (x, y), as the end of a drag does.
    function drop(x, y) {
        const snapped = ShellUtils.bubbleSnap(width, height, topInset, bottomInset, x, y)
        const n = Qt.point(snapped.x - anchorPoint.x, snapped.y - anchorPoint.y)
        snapAnimation.to = n
        snapAnimation.restart()
        lastOffset = n
    }

    // Any change of the window's size puts the bubble back on its side, inside the window.
    onWidthChanged: resnap()
    onHeightChanged: resnap()
    onBottomInsetChanged: resnap()
    Component.onCompleted: resnap()

    MiniPlayerViewModel { id: vm }
    WindowExposure {
        id: exposure
        window: root.Window.window
    }

    PropertyAnimation {
        id: snapAnimation
        target: root
        property: "offset"
        duration: Theme.durationLong
        easing.type: Easing.OutBack
        easing.overshoot: 0.8
    }


    Item {
        id: bubble
        objectName: "bubble"
        width: root.buttonSize + 6
        height: root.buttonSize + 6
        x: root.centre.x - width / 2
        y: root.centre.y - height / 2
        scale: root.isDragging ? 1.1 : 1
        Behavior on scale { SpringAnimation { spring: 4; damping: 0.4 } }

        GradientRing {
            objectName: "bubbleRing"
            anchors.fill: parent
            lineWidth: 2.5
            colors: [Qt.alpha(Theme.veltunePink, 0.8), Qt.alpha(Theme.veltunePink, 0.2),
                     Qt.alpha(Theme.purple, 0.3), Qt.alpha(Theme.veltunePink, 0.8)]
        }

        CoverCircle {
            id: bubbleCover
            objectName: "bubbleCover"
            anchors.centerIn: parent
            width: root.buttonSize
            height: root.buttonSize
            noteSize: 22
            url: vm.coverUrl
        }
        // One turn in 21.6 s, in steps of a tenth of a second: the rim moves less than a pixel a
        // step, and the window is drawn ten times a second while playing instead of at the
        // display's rate (an animation would redraw the whole scene every frame). Paused, hidden
        // behind the full player, or while nobody can see the window, it holds its angle and
        // asks for no frames.
        Timer {
            id: turning
            objectName: "bubbleTurning"
            interval: 100
            repeat: true
            running: Theme.animationDuration > 0 && vm.isPlaying && bubble.visible && exposure.seen
            onTriggered: bubbleCover.rotation = (bubbleCover.rotation + 360 * interval / 21600) % 360
        }

        MouseArea {
            id: dragArea
            anchors.fill: parent
            property point pressAt
            property point pressOffset
            // Set once a press turns into a drag, and kept past the release: the click that
            // follows the release of a drag must not open the player.
            property bool moved: false
            Accessible.role: Accessible.Button
            Accessible.name: "打开播放器"
            Accessible.onPressAction: vm.openPlayer()
            onPressed: mouse => {
                const p = mapToItem(root, mouse.x, mouse.y)
                pressAt = p
                pressOffset = root.lastOffset
                moved = false
            }
            onPositionChanged: mouse => {
                const p = mapToItem(root, mouse.x, mouse.y)
                const dx = p.x - pressAt.x
                const dy = p.y - pressAt.y
                if (!root.isDragging && Math.hypot(dx, dy) < 5)
                    return
                root.isDragging = true
                moved = true
                snapAnimation.stop()
                root.offset = Qt.point(pressOffset.x + dx, pressOffset.y + dy)
            }
            onReleased: {
                if (!root.isDragging)
                    return
                root.isDragging = false
                root.drop(root.centre.x, root.centre.y)
            }
            onClicked: if (!moved) vm.openPlayer()
        }

        IconButton {
            radius: width / 2
            objectName: "bubblePlayButton"
            x: bubble.width / 2 + root.buttonSize / 2 - 4 - width / 2
            y: bubble.height / 2 + root.buttonSize / 2 - 4 - height / 2
            side: 24
            iconSize: 10
            // Dark in both looks: the white symbol must show on a light page too.
            fill: Qt.rgba(22 / 255, 22 / 255, 24 / 255, 0.9)
            iconColor: "white"
            symbol: vm.isPlaying ? "pause.fill" : "play.fill"
            text: vm.isPlaying ? "暂停" : "播放"
            onClicked: vm.togglePlay()
        }
    }
}
