pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Discover

// One rank list (board): cover header, play-all and its songs, or "加载失败" with "重试". Loads
// its songs each time it appears; a reload keeps the rows on screen until the answer is there.
Item {
    id: root
    objectName: "rankListDetailScreen"
    required property string sourceCode
    required property string boardId
    required property string name
    property string coverUrl
    readonly property alias vm: viewModel
    clip: true

    function appeared() { viewModel.appeared() }

    function leave() {
        const stack = root.StackView.view
        if (stack && stack.currentItem === root)
            stack.pop()
    }

    RankListDetailViewModel {
        id: viewModel
        sourceCode: root.sourceCode
        boardId: root.boardId
        name: root.name
        coverUrl: root.coverUrl
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.veltuneDarkBG
    }

    // The rows scroll under a margin that holds the header; the header and the state block
    // below it follow the list's position. (A list's own header and footer are not built while
    // it has no rows, which is when the placeholders and the error show.)
    ListView {
        id: songList
        objectName: "songList"
        anchors.fill: parent
        topMargin: headerBlock.height
        bottomMargin: 100
        boundsBehavior: Flickable.StopAtBounds
        model: viewModel.songs
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: root.name
        delegate: DetailSongRow {
            width: songList.width
            onClicked: viewModel.playRow(index)
        }
    }

    Column {
        id: headerBlock
        width: parent.width
        y: -songList.contentY - songList.topMargin
        DetailHeader {
            width: parent.width
            coverHeight: 260
            title: root.name
            countText: viewModel.countText
            coverUrl: root.coverUrl
            placeholderColor: Theme.veltuneCardBG
        }
        DetailPlayAllBar {
            width: parent.width
            onClicked: viewModel.playAll()
        }
    }

    Column {
        id: stateBlock
        objectName: "stateBlock"
        width: parent.width
        y: headerBlock.y + headerBlock.height
        Repeater {
            objectName: "placeholderRepeater"
            model: viewModel.content === DetailViewModel.Placeholders ? 10 : 0
            SkeletonSongRow {
                required property int index
                objectName: "placeholderRow"
                width: stateBlock.width
            }
        }
        ColumnLayout {
            objectName: "errorBlock"
            visible: viewModel.content === DetailViewModel.Error
            width: parent.width
            spacing: Theme.spacingMl
            Item { Layout.preferredHeight: 14 }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "加载失败"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.veltuneText
            }
            Text {
                objectName: "errorText"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingXxxl
                Layout.rightMargin: Theme.spacingXxxl
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.pixelSize: Theme.fontFootnote
                color: Theme.veltuneSubText
            }
            AbstractButton {
                id: retryButton
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                text: "重试"
                leftPadding: Theme.spacingXl
                rightPadding: Theme.spacingXl
                topPadding: Theme.spacingMl
                bottomPadding: Theme.spacingMl
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: viewModel.load()
                onClicked: viewModel.load()
                contentItem: Text {
                    text: retryButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSubheadline
                    color: Theme.veltunePink
                }
                background: Rectangle {
                    radius: Theme.radiusMl
                    color: Qt.alpha(Theme.veltunePink, retryButton.down ? 0.25 : 0.15)
                }
            }
        }
    }

    DetailTopBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        starred: viewModel.isStarred
        canToggleStar: viewModel.canToggleStar
        onBackClicked: root.leave()
        onStarClicked: viewModel.toggleStar()
    }
}
