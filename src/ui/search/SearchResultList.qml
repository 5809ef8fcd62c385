pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Search

// The rows of the current mode and the paging footer, which asks for the next page while it
// is in view.
ListView {
    id: list
    objectName: "resultList"
    required property SearchViewModel viewModel
    readonly property bool songMode: viewModel.searchMode === SearchViewModel.Songs

    clip: true
    spacing: 12
    topMargin: 0
    bottomMargin: 80
    boundsBehavior: Flickable.StopAtBounds
    model: songMode ? viewModel.songs : viewModel.playlists
    Accessible.role: Accessible.List
    Accessible.name: songMode ? "歌曲结果" : "歌单结果"

    delegate: Loader {
        id: rowLoader
        required property int index
        required property var model
        width: list.width
        sourceComponent: list.songMode ? songRow : playlistRow
        Component {
            id: songRow
            SongResultRow {
                row: rowLoader.model
                onTapped: list.viewModel.playSong(rowLoader.model.songId)
                onHeartTapped: list.viewModel.toggleFavorite(rowLoader.model.songId)
            }
        }
        Component {
            id: playlistRow
            PlaylistResultRow {
                row: rowLoader.model
                onTapped: list.viewModel.openPlaylist(rowLoader.index)
            }
        }
    }

    footer: Item {
        id: footer
        objectName: "pagingFooter"
        width: list.width
        height: list.viewModel.showsFooter ? 52 : 0
        visible: list.viewModel.showsFooter
        BusyIndicator {
            objectName: "pagingSpinner"
            anchors.centerIn: parent
            visible: list.viewModel.isLoadingMore
            running: visible
            palette.dark: Theme.veltuneSubText
            Accessible.name: "正在加载更多"
        }
    }

    // The footer is in view when the end of the content is within the visible area.
    function pageIfFooterShown() {
        if (!viewModel.showsFooter || viewModel.isLoadingMore || !visible)
            return
        if (contentY + height >= contentHeight + originY - 52 - bottomMargin)
            viewModel.loadMore()
    }
    onContentYChanged: pageIfFooterShown()
    onContentHeightChanged: Qt.callLater(pageIfFooterShown)
    onHeightChanged: Qt.callLater(pageIfFooterShown)
    onVisibleChanged: Qt.callLater(pageIfFooterShown)
    Connections {
        target: list.viewModel
        function onIsLoadingMoreChanged() { Qt.callLater(list.pageIfFooterShown) }
        function onContentChanged() { Qt.callLater(list.pageIfFooterShown) }
    }
}
