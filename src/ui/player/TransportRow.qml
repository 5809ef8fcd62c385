pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell
import Tavrin.Player

// Previous, play or pause, next.
Row {
    id: root
    required property PlayerViewModel viewModel
    spacing: 50
    bottomPadding: Theme.spacingMl

    IconButton {
        radius: width / 2
        objectName: "previousButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "backward.fill"
        side: 44
        iconSize: 30
        fill: "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "上一首"
        onClicked: root.viewModel.previous()
    }
    IconButton {
        radius: width / 2
        objectName: "playPauseButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.viewModel.isPlaying ? "pause.fill" : "play.fill"
        side: 75
        iconSize: 30
        fill: Theme.veltuneText
        iconColor: Theme.veltuneDarkBG
        Accessible.role: Accessible.Button
        Accessible.name: root.viewModel.isPlaying ? "暂停" : "播放"
        onClicked: root.viewModel.togglePlay()
    }
    IconButton {
        radius: width / 2
        objectName: "nextButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "forward.fill"
        side: 44
        iconSize: 30
        fill: "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "下一首"
        onClicked: root.viewModel.next()
    }
}
