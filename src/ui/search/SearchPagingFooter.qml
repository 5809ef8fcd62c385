pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Search

// The result list's paging footer: a spinner while the next page loads. It reaches its list
// through the attached view.
Item {
    id: footer
    objectName: "pagingFooter"
    readonly property SearchViewModel viewModel: (ListView.view as SearchResultList)?.viewModel ?? null
    width: ListView.view ? ListView.view.width : 0
    height: footer.viewModel && footer.viewModel.showsFooter ? 52 : 0
    visible: height > 0
    BusyIndicator {
        objectName: "pagingSpinner"
        anchors.centerIn: parent
        visible: footer.viewModel !== null && footer.viewModel.isLoadingMore
        running: visible
        palette.dark: Theme.veltuneSubText
        Accessible.name: "正在加载更多"
    }
}
