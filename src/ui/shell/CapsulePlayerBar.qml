pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// The capsule mini player: a bar just above the tab bar with the cover, the current lyric line
// or title, the time and the play/pause (and optionally next) button. Tap opens the player;
// a horizontal swipe goes to the previous or next track.
Item {
    id: root
    readonly property real tabBarHeight: 49
    readonly property real bottomInset: 6

    MiniPlayerViewModel { id: vm }

    Rectangle {
        id: bar
        objectName: "capsuleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spacingXl
        anchors.rightMargin: Theme.spacingXl
        anchors.bottomMargin: root.bottomInset + root.tabBarHeight + PlayerAppearanceManager.capsuleBottomOffset
        height: 52
        radius: height / 2
        color: Qt.alpha(Theme.veltuneCardBG, 0.97)
        border.color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1

        MouseArea {
            id: gesture
            anchors.fill: parent
            property point start
            property bool dragged: false
            Accessible.role: Accessible.Button
            Accessible.name: "打开播放器"
            Accessible.description: vm.lineText
            Accessible.onPressAction: vm.openPlayer()
            onPressed: mouse => { start = Qt.point(mouse.x, mouse.y); dragged = false }
            onPositionChanged: mouse => {
                if (Math.hypot(mouse.x - start.x, mouse.y - start.y) >= 24)
                    dragged = true
            }
            onReleased: mouse => {
                if (dragged)
                    vm.swipe(mouse.x - start.x, mouse.y - start.y)
            }
            onClicked: if (!dragged) vm.openPlayer()
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingL
            anchors.rightMargin: Theme.spacingL
            spacing: Theme.spacingL

            CoverCircle {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                url: vm.coverUrl
                noteSize: 15
            }
            Text {
                objectName: "capsuleText"
                Layout.fillWidth: true
                text: vm.lineText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontFootnote
                font.weight: Font.DemiBold
                color: vm.isShowingLyric ? PlayerAppearanceManager.lyricHighlightColor : Theme.veltuneText
            }
            Text {
                objectName: "capsuleTime"
                text: vm.timeText
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption2
                font.weight: Font.Medium
                font.family: "monospace"
                color: Theme.veltuneSubText
            }
            IconButton {
                radius: width / 2
                side: 30
                iconSize: 13
                fill: Qt.alpha(Theme.veltuneDarkBG, 0.15)
                objectName: "capsulePlayButton"
                symbol: vm.isPlaying ? "pause.fill" : "play.fill"
                text: vm.isPlaying ? "暂停" : "播放"
                onClicked: vm.togglePlay()
            }
            IconButton {
                radius: width / 2
                side: 30
                fill: Qt.alpha(Theme.veltuneDarkBG, 0.15)
                objectName: "capsuleNextButton"
                visible: PlayerAppearanceManager.capsuleShowNextButton
                symbol: "forward.end.fill"
                text: "下一首"
                iconSize: 12
                onClicked: vm.next()
            }
        }
    }
}
