pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Player

// The full player in a tall window: the cover and lyric pages over the controls.
ColumnLayout {
    id: root
    required property PlayerScreen screen
    readonly property PlayerViewModel viewModel: screen.viewModel
    spacing: 0
    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        IconButton {
            radius: width / 2
            objectName: "closePlayerButton"
            x: 18
            y: 12
            symbol: "chevron.down"
            side: 34
            iconSize: Theme.iconM
            fill: "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: "关闭播放器"
            onClicked: root.viewModel.close()
        }
        Rectangle {
            objectName: "grabHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12 + 17 - 2
            width: 40
            height: 5
            radius: 2.5
            color: Qt.rgba(1, 1, 1, 0.3)
        }
    }
    SwipeView {
        id: pager
        objectName: "pager"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        readonly property string trackId: root.viewModel.trackId
        onTrackIdChanged: setCurrentIndex(0)
        onCurrentIndexChanged: root.screen.lyricPageShown = currentIndex === 1
        Component.onDestruction: root.screen.lyricPageShown = false
        // Ctrl+L: the lyric page, also for a player opened for it.
        Component.onCompleted: if (ShellNavigation.takeLyricPageRequest()) setCurrentIndex(1)
        Connections {
            target: ShellNavigation
            function onLyricPageRequested() {
                ShellNavigation.takeLyricPageRequest()
                pager.setCurrentIndex(1)
            }
        }

        Item {
            objectName: "coverPage"
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                Item { Layout.fillHeight: true }
                PlayerCover {
                    Layout.alignment: Qt.AlignHCenter
                    viewModel: root.viewModel
                    windowWidth: root.screen.width
                    windowHeight: root.screen.height
                }
                Item { Layout.fillHeight: true }
                TitleBlock {
                    Layout.fillWidth: true
                    viewModel: root.viewModel
                    onScriptLibraryRequested: root.viewModel.openSheet(PlayerViewModel.SourceManager)
                }
                Item { Layout.fillHeight: true }
            }
        }
        LyricList {
            lyrics: root.viewModel.lyrics
        }
    }
    ProgressArea {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.spacingL
        Layout.preferredWidth: root.viewModel.progressWidth(root.screen.width, root.screen.height, false)
        viewModel: root.viewModel
    }
    Item { Layout.preferredHeight: 16 }
    TransportRow {
        Layout.alignment: Qt.AlignHCenter
        viewModel: root.viewModel
    }
    UtilityRow {
        Layout.alignment: Qt.AlignHCenter
        viewModel: root.viewModel
    }
}
