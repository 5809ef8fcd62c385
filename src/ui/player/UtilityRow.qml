pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell
import Tavrin.Player

// More actions, favourite, play mode, download, queue.
Row {
    id: root
    required property PlayerViewModel viewModel
    spacing: 28
    bottomPadding: 40

    IconButton {
        radius: width / 2
        side: 44
        iconSize: Theme.iconXxl
        fill: "transparent"
        Accessible.role: Accessible.Button
        objectName: "moreButton"
        symbol: "ellipsis"
        Accessible.name: "更多操作"
        onClicked: root.viewModel.openSheet(PlayerViewModel.MoreActions)
    }
    IconButton {
        radius: width / 2
        side: 44
        iconSize: Theme.iconXxl
        fill: "transparent"
        Accessible.role: Accessible.Button
        objectName: "favoriteButton"
        symbol: root.viewModel.isFavorited ? "heart.fill" : "heart"
        iconColor: root.viewModel.isFavorited ? Theme.veltunePink : Theme.veltuneText
        Accessible.name: root.viewModel.isFavorited ? "取消收藏" : "收藏"
        onClicked: root.viewModel.toggleFavorite()
    }
    IconButton {
        radius: width / 2
        side: 44
        iconSize: Theme.iconXxl
        fill: "transparent"
        Accessible.role: Accessible.Button
        objectName: "playModeButton"
        symbol: root.viewModel.playModeIcon
        Accessible.name: "播放模式：" + root.viewModel.playModeName
        Accessible.description: root.viewModel.playModeName
        onClicked: root.viewModel.cyclePlayMode()
    }
    IconButton {
        radius: width / 2
        side: 44
        iconSize: Theme.iconXxl
        fill: "transparent"
        Accessible.role: Accessible.Button
        objectName: "downloadButton"
        symbol: "arrow.down.circle"
        Accessible.name: "下载"
        onClicked: root.viewModel.download()
    }
    IconButton {
        radius: width / 2
        side: 44
        iconSize: Theme.iconXxl
        fill: "transparent"
        Accessible.role: Accessible.Button
        objectName: "queueButton"
        symbol: "list.bullet"
        Accessible.name: "播放列表"
        onClicked: root.viewModel.openSheet(PlayerViewModel.Playlist)
    }
}
