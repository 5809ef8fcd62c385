pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Discover

// One platform playlist: cover header, play-all and its songs. Loads its songs each time it
// appears; a reload keeps the rows on screen until the answer is there.
Item {
    id: root
    objectName: "playlistDetailScreen"
    required property string sourceCode
    required property string playlistId
    property string title
    property string coverUrl
    property string author
    property int total
    property string playCount
    readonly property alias vm: viewModel
    clip: true

    function appeared() { viewModel.appeared() }

    function leave() {
        const stack = root.StackView.view
        if (stack && stack.currentItem === root)
            stack.pop()
    }

    PlaylistDetailViewModel {
        id: viewModel
        sourceCode: root.sourceCode
        playlistId: root.playlistId
        title: root.title
        coverUrl: root.coverUrl
        author: root.author
        total: root.total
        playCount: root.playCount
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
        Accessible.name: root.title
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
            coverHeight: 300
            title: root.title
            countText: viewModel.countText
            coverUrl: root.coverUrl
            placeholderColor: Qt.alpha(Theme.gray, 0.3)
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
            model: viewModel.content === DetailViewModel.Placeholders ? 8 : 0
            SkeletonSongRow {
                required property int index
                objectName: "placeholderRow"
                width: stateBlock.width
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
