pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// The full player's page until the player screen lands: the track and the transport.
Page {
    id: root
    signal closeRequested()
    background: Rectangle { color: Theme.veltuneDarkBG }
    MiniPlayerViewModel { id: vm }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        RoundButtonIcon {
            objectName: "closePlayerButton"
            symbol: "chevron.down"
            text: "收起"
            onClicked: root.closeRequested()
        }
        CoverCircle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 240
            Layout.preferredHeight: 240
            url: vm.coverUrl
            noteSize: 64
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: vm.lineText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: vm.isShowingLyric ? PlayerAppearanceManager.lyricHighlightColor : Theme.veltuneText
            font.pixelSize: 18
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: vm.timeText
            textFormat: Text.PlainText
            color: Theme.veltuneSubText
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 24
            RoundButtonIcon { symbol: "backward.end.fill"; text: "上一首"; diameter: 48; iconSize: 20; onClicked: vm.previous() }
            RoundButtonIcon {
                symbol: vm.isPlaying ? "pause.fill" : "play.fill"
                text: vm.isPlaying ? "暂停" : "播放"
                diameter: 64; iconSize: 26
                fill: Theme.veltunePink; iconColor: "white"
                onClicked: vm.togglePlay()
            }
            RoundButtonIcon { symbol: "forward.end.fill"; text: "下一首"; diameter: 48; iconSize: 20; onClicked: vm.next() }
        }
        Item { Layout.fillHeight: true }
    }
}
