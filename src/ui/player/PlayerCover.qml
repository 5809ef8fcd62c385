pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Tavrin.Shell
import Tavrin.Player

// The artwork: a disc that turns once every 30 s while playing, or a still rounded square; a note on a pale
// shape when the track has no usable cover. Round and rounded pictures are drawn in C++.
Item {
    id: root
    required property PlayerViewModel viewModel
    property bool landscape: false
    property real windowWidth
    property real windowHeight
    readonly property bool isCircle: PlayerAppearanceManager.coverShape === PlayerAppearanceManager.Circle
    readonly property real side: root.viewModel.coverSide(windowWidth, windowHeight, landscape, !isCircle)
    readonly property real radius: isCircle ? side / 2 : root.viewModel.coverCornerRadius(side)
    readonly property bool hasCover: root.viewModel.coverUrl.toString().length > 0

    objectName: "playerCover"
    readonly property alias turningTimer: turning
    implicitWidth: side
    implicitHeight: side

    ImageLoader {
        id: loader
        url: root.viewModel.coverUrl
    }

    // With a cover, the still shapes under it (shadow and fill, as below) drawn once in C++ into
    // one picture at its pixel size: each step of the turning picture blends that one in, not
    // three shapes.
    Image {
        objectName: "coverShade"
        readonly property real ratio: Screen.devicePixelRatio
        x: -4
        width: sourceSize.width / ratio
        height: sourceSize.height / ratio
        visible: root.hasCover
        source: visible && root.side > 0 ? "image://playercover/shade-" + root.side + "-" + root.radius : ""
        sourceSize: Qt.size(Math.ceil((root.side + 8) * ratio), Math.ceil((root.side + 12) * ratio))
        asynchronous: false
        cache: false
    }
    // Soft shadow below the shape; it does not turn.
    Rectangle {
        visible: !root.hasCover
        x: -4
        y: 8 - 4
        width: root.side + 8
        height: root.side + 8
        radius: root.radius + 4
        color: Qt.rgba(0, 0, 0, root.hasCover ? 0.10 : 0.08)
    }
    Rectangle {
        visible: !root.hasCover
        width: root.side
        height: root.side
        radius: root.radius
        color: Qt.rgba(0, 0, 0, root.hasCover ? 0.10 : 0.06)
    }

    // The shape's fill stays still: only the note or the picture on it turns (a turning circle
    // looks the same), so each step repaints no more than what moved.
    Rectangle {
        visible: !root.hasCover
        width: root.side
        height: root.side
        radius: root.radius
        color: root.hasCover ? Qt.rgba(0.56, 0.56, 0.58, 0.2) : Qt.alpha(Theme.veltuneText, 0.1)
    }
    // The turning picture is round, so it never leaves its square: cut to that square, a step
    // repaints the square, not the larger box the turned square spans (up to twice its area).
    Item {
        width: root.side
        height: root.side
        clip: true

        Item {
            id: disc
            objectName: "coverDisc"
            width: root.side
            height: root.side

            SymbolIcon {
                anchors.centerIn: parent
                visible: !root.hasCover
                symbol: "music.note"
                size: root.side * 0.35
                color: Qt.alpha(Theme.veltuneText, 0.2)
            }
            Image {
                objectName: "coverImage"
                anchors.fill: parent
                visible: root.hasCover && status === Image.Ready
                source: root.viewModel.coverVariant(loader.source, root.isCircle ? "circle" : "rounded",
                                                    root.radius / Math.max(1, root.side))
                sourceSize: Qt.size(Math.ceil(root.side), Math.ceil(root.side))
                asynchronous: false
                cache: false
                smooth: true
            }
        }
    }
    // One turn in 30 s, in steps of a tenth of a second: the window is drawn ten times a second
    // while playing instead of at the display's rate (an animation redraws the whole scene every
    // frame). The angle starts from 0 with every new track; paused, off screen, or while nobody
    // can see the window, the disc holds its angle and asks for no frames.
    WindowExposure {
        id: exposure
        window: root.Window.window
    }
    Timer {
        id: turning
        objectName: "coverTurning"
        interval: 100
        repeat: true
        running: root.isCircle && Theme.animationDuration > 0 && root.viewModel.isPlaying && root.visible
                 && exposure.seen
        onTriggered: disc.rotation = (disc.rotation + 360 * interval / 30000) % 360
    }
    readonly property string trackId: viewModel.trackId
    onTrackIdChanged: disc.rotation = 0
    onIsCircleChanged: if (!isCircle) disc.rotation = 0
}
