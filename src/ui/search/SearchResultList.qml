pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Search

// A result list (its delegate comes from the screen) with the paging footer, which asks for
// the next page while it is in view.
ListView {
    id: list
    objectName: "resultList"
    required property SearchViewModel viewModel

    clip: true
    // Rows of the last answer are kept for the next one: a new search's rows are filled into
    // them instead of being built again.
    reuseItems: true
    spacing: Theme.spacingL
    bottomMargin: 80
    boundsBehavior: Flickable.StopAtBounds

    // Made from its own file: an inline component of a bound file cannot be a list's footer here.
    footer: Qt.createComponent("SearchPagingFooter.qml")

    // Rows made ahead of the first answer, a few at a time once the list's window has shown a
    // frame, while the model is still empty: kept for reuse, they are only filled in when the
    // answer comes (making them then would take longer than a frame). 0: none. The model
    // offers placeholder rows for it (SongListModel); the list is hidden meanwhile.
    property int rowsToPrepare: 0
    property int rowsPrepared: 0
    function prepareRows() {
        const total = Math.min(rowsToPrepare, rowsPrepared + 4)
        // Only while the screen shows its history (or nothing): no state of its own can change.
        const waiting = viewModel.content === SearchViewModel.History || viewModel.content === SearchViewModel.Blank
        if (total <= rowsPrepared || count > 0 || !model || model.count !== 0
                || typeof model.showPlaceholders !== "function" || !waiting) {
            rowsPrepared = rowsToPrepare
            return
        }
        model.showPlaceholders(total)
        forceLayout()
        model.dropPlaceholders()
        // Given back now: rows taken away and rows coming in on one layout are not reused.
        forceLayout()
        rowsPrepared = total
    }
    Timer {
        running: list.rowsPrepared < list.rowsToPrepare && list.Window.window !== null && list.settled
        interval: 1
        repeat: true
        onTriggered: list.prepareRows()
    }
    // A moment after the first frame, once the screen's layout has settled (a new size makes
    // the rows go again).
    property bool settled: false
    Timer {
        id: settling
        interval: 200
        onTriggered: list.settled = true
    }
    Connections {
        target: list.Window.window
        enabled: !list.settled && !settling.running
        function onFrameSwapped() { settling.start() }
    }
    // A new size lets the list drop the rows it keeps: made again while nothing is shown yet.
    function prepareAgain() {
        if (rowsPrepared > 0 && count === 0 && model && model.count === 0)
            rowsPrepared = 0
    }
    onWidthChanged: prepareAgain()

    // The footer is in view when the end of the content is within the visible area.
    function pageIfFooterShown() {
        if (!viewModel.showsFooter || viewModel.isLoadingMore || !visible)
            return
        // Rows just added are laid out once per frame: measure after them, not before.
        forceLayout()
        if (contentY + height >= contentHeight + originY - 52 - bottomMargin)
            viewModel.loadMore()
    }
    onContentYChanged: pageIfFooterShown()
    onContentHeightChanged: Qt.callLater(pageIfFooterShown)
    onHeightChanged: {
        prepareAgain()
        Qt.callLater(pageIfFooterShown)
    }
    onVisibleChanged: Qt.callLater(pageIfFooterShown)
    Connections {
        target: list.viewModel
        function onIsLoadingMoreChanged() { Qt.callLater(list.pageIfFooterShown) }
        function onContentChanged() { Qt.callLater(list.pageIfFooterShown) }
    }
}
