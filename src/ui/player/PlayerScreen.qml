import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Player

// The full player: blurred background, the portrait pager (cover / lyrics) or two columns when
// the window is wider than tall, the drag down that closes it, and its sheets. Its messages go to
// the window's one toast.
Item {
    id: root
    objectName: "playerScreen"
    property alias viewModel: vm
    readonly property bool landscape: vm.isLandscape(width, height)
    // On the lyric page a vertical drag scrolls the lyrics instead.
    property bool lyricPageShown: false

    PlayerViewModel { id: vm }

    PlayerBackground {
        anchors.fill: parent
        viewModel: vm
    }

    // A drag that ends far enough below its start closes the screen; controls with a drag of
    // their own (the seek bar, the lyric list) keep theirs.
    DragHandler {
        id: closeDrag
        objectName: "closeDrag"
        target: null
        enabled: !root.lyricPageShown
        xAxis.enabled: false
        dragThreshold: 15
        property real lastDy: 0
        onTranslationChanged: lastDy = translation.y
        onActiveChanged: if (!active) vm.finishCloseDrag(lastDy)
    }

    Loader {
        id: layout
        objectName: "playerLayout"
        anchors.fill: parent
        sourceComponent: root.landscape ? landscapeLayout : portraitLayout
        opacity: 1
        onLoaded: fadeIn.restart()
        NumberAnimation { id: fadeIn; target: layout; property: "opacity"; from: 0.4; to: 1; duration: Theme.animationDuration > 0 ? 300 : 0; easing.type: Easing.InOutQuad }
    }

    Component {
        id: portraitLayout
        ColumnLayout {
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
                    iconSize: 16
                    fill: "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: "关闭播放器"
                    onClicked: vm.close()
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
                readonly property string trackId: vm.trackId
                onTrackIdChanged: setCurrentIndex(0)
                onCurrentIndexChanged: root.lyricPageShown = currentIndex === 1
                Component.onDestruction: root.lyricPageShown = false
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
                            viewModel: vm
                            windowWidth: root.width
                            windowHeight: root.height
                        }
                        Item { Layout.fillHeight: true }
                        TitleBlock {
                            Layout.fillWidth: true
                            viewModel: vm
                            onScriptLibraryRequested: vm.openSheet(PlayerViewModel.SourceManager)
                        }
                        Item { Layout.fillHeight: true }
                    }
                }
                LyricList {
                    lyrics: vm.lyrics
                }
            }
            ProgressArea {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.preferredWidth: vm.progressWidth(root.width, root.height, false)
                viewModel: vm
            }
            Item { Layout.preferredHeight: 16 }
            TransportRow {
                Layout.alignment: Qt.AlignHCenter
                viewModel: vm
            }
            UtilityRow {
                Layout.alignment: Qt.AlignHCenter
                viewModel: vm
            }
        }
    }

    Component {
        id: landscapeLayout
        RowLayout {
            spacing: 0
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Layout.topMargin: 10
                spacing: 8
                IconButton {
                    radius: width / 2
                    objectName: "closePlayerButton"
                    Layout.leftMargin: 18
                    Layout.topMargin: 8
                    symbol: "chevron.down"
                    side: 34
                    iconSize: 16
                    fill: "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: "关闭播放器"
                    onClicked: vm.close()
                }
                Item { Layout.fillHeight: true }
                PlayerCover {
                    Layout.alignment: Qt.AlignHCenter
                    viewModel: vm
                    landscape: true
                    windowWidth: root.width
                    windowHeight: root.height
                }
                TitleBlock {
                    Layout.fillWidth: true
                    viewModel: vm
                    onScriptLibraryRequested: vm.openSheet(PlayerViewModel.SourceManager)
                }
                Item { Layout.fillHeight: true }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Layout.topMargin: 10
                Layout.rightMargin: 20
                spacing: 8
                Item { Layout.fillHeight: true }
                ProgressArea {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: vm.progressWidth(root.width, root.height, true)
                    viewModel: vm
                }
                TransportRow {
                    Layout.alignment: Qt.AlignHCenter
                    viewModel: vm
                }
                UtilityRow {
                    Layout.alignment: Qt.AlignHCenter
                    viewModel: vm
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    PlayerSheet {
        objectName: "queueSheet"
        shown: vm.activeSheet === PlayerViewModel.Playlist
        sheetHeight: root.height * 0.6
        onDismissRequested: vm.closeSheet()
        QueueSheet {
            anchors.fill: parent
            queue: vm.queue
            heading: vm.queueHeading
            onRowTapped: row => {
                vm.playQueueRow(row)
                vm.closeSheet()
            }
        }
    }
    PlayerSheet {
        objectName: "moreActionsSheet"
        shown: vm.activeSheet === PlayerViewModel.MoreActions
        sheetHeight: 300
        onDismissRequested: vm.closeSheet()
        MoreActionsSheet {
            width: parent.width
            viewModel: vm
            onDismissRequested: vm.closeSheet()
        }
    }
    PlayerSheet {
        objectName: "sleepTimerSheet"
        shown: vm.activeSheet === PlayerViewModel.SleepTimer
        sheetHeight: root.height * 0.85
        onDismissRequested: vm.closeSheet()
        Flickable {
            anchors.fill: parent
            contentHeight: sleepContent.height + 30
            clip: true
            SleepTimerSheet {
                id: sleepContent
                width: parent.width
                timer: vm.sleepTimer
                onDismissRequested: vm.closeSheet()
            }
        }
    }
    // The script library, over the player; built only while it is shown.
    PlayerSheet {
        objectName: "sourceManagerSheet"
        shown: vm.activeSheet === PlayerViewModel.SourceManager
        sheetHeight: root.height * 0.92
        onDismissRequested: vm.closeSheet()
        Item {
            id: sourceManagerBar
            width: parent.width
            height: 44
            Button {
                id: sourceManagerDone
                objectName: "sourceManagerDoneButton"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: "完成"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                palette.buttonText: Theme.veltunePink
                Accessible.name: text
                Accessible.onPressAction: sourceManagerDone.clicked()
                onClicked: vm.closeSheet()
            }
        }
        Loader {
            anchors.top: sourceManagerBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: vm.activeSheet === PlayerViewModel.SourceManager
            source: "qrc:/qt/qml/Tavrin/Scripts/SourceManagerScreen.qml"
        }
    }
    ShareDialog {
        presented: vm.activeSheet === PlayerViewModel.Share
        text: vm.shareText
        onCloseRequested: vm.closeSheet()
        onToastRequested: message => vm.showToast(message)
    }
}
