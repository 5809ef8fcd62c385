pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Player

// "更多操作": the current song, sharing it and the sleep timer (a live countdown while it runs).
Column {
    id: root
    required property PlayerViewModel viewModel
    signal dismissRequested()

    topPadding: 18
    spacing: 14

    SheetHeader {
        width: root.width
        title: "更多操作"
        onCloseClicked: root.dismissRequested()
    }
    Column {
        visible: root.viewModel.hasTrack
        x: 16
        width: root.width - 32
        spacing: Theme.spacingS
        bottomPadding: Theme.spacingXxs
        Text {
            objectName: "moreTitle"
            width: parent.width
            text: root.viewModel.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.fontLarge
            font.bold: true
            color: Theme.veltuneText
        }
        Text {
            width: parent.width
            text: root.viewModel.artist
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.fontFootnote
            color: Theme.veltuneSubText
        }
    }
    Column {
        visible: root.viewModel.hasTrack
        width: root.width
        spacing: Theme.spacingMl
        ActionRow {
            objectName: "shareAction"
            text: "分享歌曲"
            symbol: "square.and.arrow.up"
            onClicked: root.viewModel.share()
        }
        ActionRow {
            objectName: "sleepAction"
            text: root.viewModel.sleepTimer.rowText
            symbol: root.viewModel.sleepTimer.hasTimer ? "moon.fill" : "moon.zzz"
            tint: root.viewModel.sleepTimer.hasTimer ? Theme.veltunePink : Theme.veltuneText
            onClicked: root.viewModel.presentAfterDismiss(PlayerViewModel.SleepTimer)
        }
    }
    Text {
        objectName: "noTrackText"
        visible: !root.viewModel.hasTrack
        width: root.width
        topPadding: 40
        horizontalAlignment: Text.AlignHCenter
        text: "暂无正在播放的歌曲"
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCallout
        color: Theme.veltuneSubText
    }
}
