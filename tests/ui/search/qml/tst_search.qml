import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin.Shell
import Tavrin.Search
import Tavrin.Test

Item {
    id: container
    width: 430
    height: 800

    Component {
        id: screenComponent
        SearchScreen { anchors.fill: parent }
    }

    TestCase {
        id: test
        name: "SearchScreen"
        when: windowShown

        property var screen: null

        function init() {
            TestHooks.reset()
        }
        function cleanup() {
            if (screen)
                screen.destroy()
            screen = null
        }
        function makeScreen() {
            screen = createTemporaryObject(screenComponent, container)
            verify(screen)
            // Views lay out on the next polish.
            const strip = findChild(screen, "sourceStrip")
            tryVerify(() => strip.itemAtIndex(3) !== null, 30000)
            waitForRendering(screen, 30000)
            return screen
        }
        function field() { return findChild(screen, "searchField") }
        function typeInto(text) {
            const f = field()
            f.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Backspace)
            for (const ch of text)
                keyClick(ch)
        }
        // Chinese text cannot be typed key by key here: it goes in as an input method would put it.
        function setQuery(text) {
            screen.viewModel.searchText = text
            compare(field().text, text)
            field().forceActiveFocus()
        }
        function chipNamed(name) {
            const strip = findChild(screen, "sourceStrip")
            for (let i = 0; i < strip.count; ++i) {
                const chip = strip.itemAtIndex(i)
                if (chip && chip.modelData.name === name)
                    return chip
            }
            return null
        }

        function test_leadingWhitespaceIsDroppedAsTyped() {
            makeScreen()
            field().forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(field().text, "")
            compare(screen.viewModel.searchText, "")
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Space)
            compare(field().text, "a ")
            compare(screen.viewModel.searchText, "a ")
        }

        function test_clearButtonOnlyWithText() {
            makeScreen()
            const clear = findChild(screen, "clearButton")
            verify(!clear.visible)
            typeInto("abc")
            verify(clear.visible)
            mouseClick(clear)
            compare(field().text, "")
            verify(!clear.visible)
        }

        function test_returnSearches() {
            TestHooks.setKwPages(1, 5)
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            compare(TestHooks.calls("kw").length, 0)   // no text: a chip only selects
            setQuery("晴天")
            keyClick(Qt.Key_Return)
            compare(screen.viewModel.searchHistory[0], "晴天")
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            compare(TestHooks.calls("kw")[0], "songs|晴天|1")
            // The keyboard stays where it was, so Tab goes on from the field.
            verify(field().activeFocus)
        }

        function test_modeMenu() {
            TestHooks.setKwPlaylists(3)
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            const button = findChild(screen, "modeMenuButton")
            compare(screen.viewModel.searchModeTitle, "歌曲")
            compare(field().placeholderText, "搜索歌曲、歌手...")
            // With an empty field the mode changes and nothing is searched.
            mouseClick(button)
            const menu = findChild(screen, "modeMenu")
            tryCompare(menu, "opened", true, 30000)
            mouseClick(findChild(menu.contentItem, "modeItem_歌单"))
            compare(screen.viewModel.searchMode, SearchViewModel.Playlists)
            compare(field().placeholderText, "搜索歌单...")
            compare(TestHooks.calls("kw").length, 0)
            // With text, switching searches again in the new mode.
            tryCompare(menu, "opened", false, 30000)
            screen.viewModel.switchSearchMode(SearchViewModel.Songs)
            setQuery("歌")
            mouseClick(button)
            tryCompare(menu, "opened", true, 30000)
            mouseClick(findChild(menu.contentItem, "modeItem_歌单"))
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            compare(TestHooks.calls("kw")[0], "playlists|歌|1")
            compare(findChild(screen, "playlistList").count, 3)
        }

        function test_chipTapSearchesWithText() {
            TestHooks.setKwPages(1, 3)
            makeScreen()
            setQuery("稻香")
            const chip = chipNamed("小蜗音乐")
            mouseClick(chip)
            compare(screen.viewModel.selectedSourceId, "kw")
            verify(chip.selected)
            verify(!chipNamed("全源聚合").selected)
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            compare(TestHooks.calls("kw")[0], "songs|稻香|1")
            // The selected chip again searches again from the first page.
            mouseClick(chip)
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            compare(TestHooks.calls("kw").filter(c => c === "songs|稻香|1").length, 2)
        }

        function test_historyChips() {
            TestHooks.addHistory("晴天")
            TestHooks.addHistory("七里香")
            TestHooks.addHistory("https://www.kugou.com/yy/special/single/123456.html")
            makeScreen()
            const section = findChild(screen, "historySection")
            verify(section.visible)
            const first = findChild(screen, "historyChip_0")
            compare(first.modelData.label, "kugou.com/123456.html")
            // A right click offers deletion of that one term.
            const second = findChild(screen, "historyChip_1")
            mouseClick(second, 10, 10, Qt.RightButton)
            const menu = findChild(second, "historyChipMenu")
            tryCompare(menu, "opened", true, 30000)
            mouseClick(findChild(menu.contentItem, "deleteHistoryItem"))
            compare(screen.viewModel.searchHistory.length, 2)
            compare(screen.viewModel.searchHistory[1], "晴天")
            // A long press does the same.
            tryCompare(menu, "opened", false, 30000)
            const last = findChild(screen, "historyChip_1")
            mousePress(last)
            const lastMenu = findChild(last, "historyChipMenu")
            tryCompare(lastMenu, "opened", true, 30000)
            mouseRelease(last)
            mouseClick(findChild(lastMenu.contentItem, "deleteHistoryItem"))
            compare(screen.viewModel.searchHistory.length, 1)
            // The bin clears all; the section goes.
            tryCompare(lastMenu, "opened", false, 30000)
            mouseClick(findChild(screen, "clearHistoryButton"))
            compare(screen.viewModel.searchHistory.length, 0)
            verify(!section.visible)
        }

        // A click outside the field ends editing wherever it lands: typing no longer reaches the
        // field. A click in the field keeps it.
        function test_clickOutsideEndsEditing_data() {
            return [
                { tag: "beside the history chips", target: "historySection", x: 0.9, y: -1 },
                { tag: "below the history", target: "historySection", x: 0.5, y: 0.8 },
                { tag: "on the title", target: "searchScreen", x: 0.5, y: 0.04 },
            ]
        }
        function test_clickOutsideEndsEditing(data) {
            TestHooks.addHistory("晴天")
            makeScreen()
            const target = data.target === "searchScreen" ? screen : findChild(screen, data.target)
            verify(target && target.visible)
            let y = data.y * target.height
            if (data.y < 0) {
                // Level with the only chip, in the empty space to its right.
                const chip = findChild(screen, "historyChip_0")
                const inTarget = chip.mapToItem(target, chip.width / 2, chip.height / 2)
                verify(target.width * data.x > chip.mapToItem(target, chip.width, 0).x)
                y = inTarget.y
            }
            typeInto("ab")
            mouseClick(field())
            verify(field().activeFocus)
            keyClick(Qt.Key_C)
            compare(field().text, "abc")
            mouseClick(target, data.x * target.width, y)
            tryVerify(() => !field().activeFocus, 5000)
            keyClick(Qt.Key_D)
            compare(field().text, "abc")
            compare(screen.viewModel.searchText, "abc")
            compare(TestHooks.calls("kw").length, 0)
        }

        function test_historyChipSearchesFullTerm() {
            const term = "https://www.kugou.com/yy/special/single/123456.html"
            TestHooks.addHistory(term)
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            mouseClick(findChild(screen, "historyChip_0"))
            compare(screen.viewModel.searchText, term)
            tryCompare(screen.viewModel, "isSearching", false, 30000)
            compare(TestHooks.calls("kw")[0], "songs|" + term + "|1")
        }

        function test_footerPagesWhileShortAndStops() {
            TestHooks.setKwPages(3, 2)   // three short pages, then nothing
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            setQuery("歌")
            keyClick(Qt.Key_Return)
            // The list never fills the screen: the footer keeps asking until paging ends.
            tryCompare(screen.viewModel, "canLoadMore", false, 30000)
            compare(TestHooks.calls("kw").length, 4)
            compare(findChild(screen, "songList").count, 6)
            compare(findChild(screen, "songList").footerItem.visible, false)
        }

        function test_footerWaitsForScrollOnALongList() {
            TestHooks.setKwPages(3, 30)
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            setQuery("歌")
            keyClick(Qt.Key_Return)
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            const list = findChild(screen, "songList")
            compare(TestHooks.calls("kw").length, 1)
            verify(list.footerItem.visible)
            list.positionViewAtEnd()
            tryCompare(list, "count", 60, 30000)
            tryCompare(screen.viewModel, "isLoadingMore", false, 30000)
            // The new rows pushed the footer out of view: no further page until the user scrolls.
            waitForRendering(list, 30000)
            compare(TestHooks.calls("kw").length, 2)
            list.positionViewAtEnd()
            tryCompare(list, "count", 90, 30000)
            tryCompare(screen.viewModel, "isLoadingMore", false, 30000)
            list.positionViewAtEnd()
            tryCompare(screen.viewModel, "canLoadMore", false, 30000)
            compare(TestHooks.calls("kw").length, 4)
            verify(!list.footerItem.visible)
        }

        function songRowsOf(list) {
            const rows = []
            const children = list.contentItem.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName === "songRow")
                    rows.push(children[i])
            }
            return rows
        }

        // The songs list makes the rows it shows at once ahead of the first answer, unseen, and
        // that answer is filled into them.
        function test_rowsMadeAheadOfTheFirstAnswer() {
            TestHooks.setKwPages(1, 30)
            makeScreen()
            const list = findChild(screen, "songList")
            verify(list.rowsToPrepare > 0)
            const content = screen.viewModel.content
            tryCompare(list, "rowsPrepared", list.rowsToPrepare, 30000)
            compare(list.count, 0)
            compare(screen.viewModel.songs.count, 0)
            compare(screen.viewModel.content, content)
            verify(!list.visible)
            // At least those it shows at once (it makes some of the ones beyond its ends later);
            // rows it let go of earlier (on a new size) are gone once deletions have run.
            tryVerify(() => songRowsOf(list).length <= list.rowsToPrepare, 30000)
            const made = songRowsOf(list)
            verify(made.length >= Math.ceil(list.height / (80 + list.spacing)), String(made.length))

            mouseClick(chipNamed("小蜗音乐"))
            setQuery("歌")
            keyClick(Qt.Key_Return)
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            tryVerify(() => list.itemAtIndex(0) !== null, 30000)
            let shown = 0
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.y < list.contentY + list.height) {
                    verify(made.indexOf(row) >= 0, "row " + i + " was made anew")
                    ++shown
                }
            }
            verify(shown > 1)
        }

        function test_songTapQueuesAllAndOpensPlayer() {
            TestHooks.setKwPages(1, 5)
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            setQuery("歌")
            keyClick(Qt.Key_Return)
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            const list = findChild(screen, "songList")
            tryVerify(() => list.itemAtIndex(2) !== null, 30000)
            const row = list.itemAtIndex(2)
            mouseClick(row, 60, row.height / 2)
            tryCompare(TestHooks, "showFullPlayer", true, 30000)
            compare(TestHooks.queueLength, 5)
            compare(TestHooks.currentIndex, 2)
        }

        function test_heartTogglesFavourite() {
            TestHooks.setKwPages(1, 2)
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            setQuery("歌")
            keyClick(Qt.Key_Return)
            tryCompare(screen.viewModel, "content", SearchViewModel.Results, 30000)
            const list = findChild(screen, "songList")
            tryVerify(() => list.itemAtIndex(0) !== null, 30000)
            const heart = findChild(list.itemAtIndex(0), "heartButton")
            compare(heart.symbol, "heart")
            mouseClick(heart)
            compare(heart.symbol, "heart.fill")
            verify(!TestHooks.showFullPlayer)
            mouseClick(heart)
            compare(heart.symbol, "heart")
        }

        function test_noResults() {
            makeScreen()
            mouseClick(chipNamed("小蜗音乐"))
            setQuery("无")
            keyClick(Qt.Key_Return)
            tryCompare(findChild(screen, "noResults"), "visible", true, 30000)
        }
    }
}
