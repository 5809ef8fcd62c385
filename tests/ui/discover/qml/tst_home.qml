import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin.Shell
import Tavrin.Discover
import Tavrin.Test

Item {
    id: top
    width: 430
    height: 932

    Component {
        id: stackComponent
        TabStack {
            anchors.fill: parent
            tabCurrent: true
            initialItem: Component { HomeScreen {} }
        }
    }

    Component {
        id: pickerComponent
        TagPicker {
            width: 398
            height: 700
        }
    }

    Component {
        id: rankStackComponent
        TabStack {
            anchors.fill: parent
            tabCurrent: true
            initialItem: Component {
                RankListScreen {}
            }
        }
    }

    TestCase {
        name: "Home"
        when: windowShown

        function initTestCase() {
            Theme.animationDuration = 0
        }

        function makeHome(platform, landing) {
            HomeHooks.reset(platform, landing)
            const stack = createTemporaryObject(stackComponent, top)
            verify(stack)
            tryVerify(() => stack.currentItem !== null, 10000)
            waitForRendering(stack.currentItem)
            return stack
        }
        function settle(stack, depth) {
            tryCompare(stack, "depth", depth, 10000)
            tryVerify(() => !stack.busy, 10000)
            waitForRendering(stack.currentItem)
        }
        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no item named " + name)
            return found
        }
        function tap(item) {
            for (let p = item.parent; p; p = p.parent)
                waitForItemPolished(p)
            mouseClick(item)
        }
        function shown(item) {
            if (!item.visible)
                return false
            for (let p = item; p; p = p.parent) {
                if (!p.visible || p.opacity < 0.99)
                    return false
            }
            return true
        }

        // The picker's three steps, in order: write the tag, call back, close without animation.
        // The close button only asks to close, animated.
        function test_pickerWritesCallsBackThenCloses() {
            const picker = createTemporaryObject(pickerComponent, top, {
                categories: [{ key: "a", name: "语种", tags: [{ id: "1", name: "华语", digest: "10000" }, { id: "new", name: "最新" }] },
                             { key: "b", name: "空的分类", tags: [] }],
                selectedTagId: "new"
            })
            verify(picker)
            const steps = []
            picker.writeSelectedTag.connect(tag => steps.push("write " + tag.id + " " + tag.name + " " + tag.digest))
            picker.tagSelected.connect(tag => steps.push("callback " + tag.id))
            picker.dismiss.connect(animated => steps.push("close " + animated))
            waitForRendering(picker)

            // "new" lights the default chip and the platform chip of that id
            verify(child(picker, "defaultChip").highlighted)
            verify(!child(picker, "rankListChip").highlighted)
            verify(child(picker, "tagChip_new").highlighted)
            verify(!child(picker, "tagChip_1").highlighted)

            tap(child(picker, "tagChip_1"))
            compare(steps, ["write 1 华语 10000", "callback 1", "close false"])

            steps.length = 0
            tap(child(picker, "defaultChip"))
            // the chip reads "默认" but picks the tag "全部" without a digest
            compare(steps, ["write hot 全部 undefined", "callback hot", "close false"])

            steps.length = 0
            tap(child(picker, "tagPickerClose"))
            compare(steps, ["close true"])
        }

        // Through the home screen: the pick lands in the screen's state and starts the fetch.
        function test_pickOnHome() {
            const stack = makeHome("kw", "playlist")
            const home = stack.currentItem
            HomeHooks.answerTags()
            HomeHooks.answerSquare(3)
            tryVerify(() => home.viewModel.playlists.rowCount() === 3, 10000)
            const overlay = child(home, "tagOverlay")
            verify(!overlay.visible)

            tap(child(home, "tagButton"))
            tryVerify(() => shown(overlay), 10000)
            tryVerify(() => findChild(home, "tagChip_6") !== null, 10000)
            tap(child(home, "tagChip_6"))
            verify(!home.viewModel.showTagSelection)
            tryVerify(() => !overlay.visible, 10000)
            compare(child(home, "tagButton").Accessible.name, "标签：流行")
            compare(HomeHooks.calls()[HomeHooks.calls().length - 1], "playlists 6 最热 1")

            // the rank-list chip switches the mode and fetches nothing
            const before = HomeHooks.calls().length
            tap(child(home, "tagButton"))
            tryVerify(() => shown(overlay), 10000)
            tap(child(home, "rankListChip"))
            tryVerify(() => !overlay.visible, 10000)
            compare(child(home, "homeTitle").text, "排行榜")
            verify(!child(home, "platformButton").visible)
            verify(!child(home, "sortButtons").visible)
            tryVerify(() => home.rankList !== null, 10000)
            compare(HomeHooks.calls().length, before)
        }

        // The tag button opens the overlay; the backdrop and Escape close it without a fetch or
        // a change of tag.
        function test_overlayOpensAndCloses() {
            const stack = makeHome("kw", "playlist")
            const home = stack.currentItem
            HomeHooks.answerSquare(2)
            tryVerify(() => home.viewModel.playlists.rowCount() === 2, 10000)
            const overlay = child(home, "tagOverlay")
            const calls = HomeHooks.calls().length

            tap(child(home, "tagButton"))
            tryVerify(() => shown(overlay), 10000)
            verify(shown(child(home, "tagPicker")))
            // below the card: the backdrop
            mouseClick(overlay, overlay.width / 2, overlay.height - 40)
            tryVerify(() => !overlay.visible, 10000)
            compare(home.viewModel.selectedTagId, "hot")

            tap(child(home, "tagButton"))
            tryVerify(() => shown(overlay), 10000)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !overlay.visible, 10000)

            tap(child(home, "tagButton"))
            tryVerify(() => shown(overlay), 10000)
            tap(child(home, "tagPickerClose"))
            tryVerify(() => !overlay.visible, 10000)
            compare(HomeHooks.calls().length, calls)
            compare(home.viewModel.selectedTagId, "hot")
        }

        // First display with the square: the platform's first sort option is lit, the skeleton
        // shows until the page comes, then the cards.
        function test_squareFirstDisplay() {
            const stack = makeHome("kw", "playlist")
            const home = stack.currentItem
            compare(child(home, "homeTitle").text, "歌单广场")
            compare(HomeHooks.calls(), ["playlists hot 最热 1"])
            verify(shown(child(home, "skeletonList")))
            verify(child(home, "sortButton_hot").selected)
            verify(!child(home, "sortButton_new").selected)
            HomeHooks.answerSquare(4)
            tryVerify(() => !child(home, "skeletonList").visible, 10000)
            tryVerify(() => findChild(home, "playlistCard_0") !== null, 10000)

            // a sort tap keeps the cards while the new page loads
            tap(child(home, "sortButton_new"))
            verify(child(home, "sortButton_new").selected)
            compare(HomeHooks.calls()[HomeHooks.calls().length - 1], "playlists hot 最新 1")
            verify(!child(home, "skeletonList").visible)
            verify(shown(child(home, "playlistCard_0")))
        }

        // A cover that cannot be loaded leaves its placeholder, not a spinner that never stops.
        function test_failedCoverStopsItsSpinner() {
            const stack = makeHome("kw", "playlist")
            const home = stack.currentItem
            // Nothing listens on the discard port of this machine: the request fails at once.
            HomeHooks.answerSquare(1, "http://127.0.0.1:9/broken.jpg")
            tryVerify(() => findChild(home, "playlistCard_0") !== null, 10000)
            const spinner = child(child(home, "playlistCard_0"), "coverSpinner")
            tryVerify(() => !spinner.running && !spinner.visible, 30000)
        }

        // A platform from the menu: the list empties (skeleton) and the new platform's first
        // page loads with its first sort option.
        function test_platformMenu() {
            const stack = makeHome("kw", "playlist")
            const home = stack.currentItem
            HomeHooks.answerSquare(2)
            tryVerify(() => findChild(home, "playlistCard_0") !== null, 10000)
            const button = child(home, "platformButton")
            compare(button.Accessible.name, "平台：小蜗音乐")
            tap(button)
            tryVerify(() => button.menu.opened, 10000)
            const item = findChild(button.menu.contentItem, "platformItem_4") || button.menu.itemAt(4)
            verify(item)
            compare(item.text, "小蜜音乐")
            tap(item)
            tryVerify(() => !button.menu.visible, 10000)
            compare(HomeHooks.currentSource(), "mg")
            compare(button.Accessible.name, "平台：小蜜音乐")
            compare(HomeHooks.calls(), ["tags", "playlists hot 推荐 1"])
            verify(shown(child(home, "skeletonList")))
            verify(child(home, "sortButton_recommend").selected)
        }

        // Only the platform shown carries the check mark, also after a pick and a reopening.
        function test_platformMenuChecksOnlyTheChosen() {
            const stack = makeHome("kw", "playlist")
            const home = stack.currentItem
            HomeHooks.answerSquare(2)
            tryVerify(() => findChild(home, "playlistCard_0") !== null, 10000)
            const button = child(home, "platformButton")
            const marks = () => {
                const checked = []
                for (let i = 0; i < button.menu.count; ++i) {
                    const item = button.menu.itemAt(i)
                    if (item.checked || (item.indicator && item.indicator.visible) || item.icon.source.toString() !== "")
                        checked.push(i)
                }
                return checked
            }
            tap(button)
            tryVerify(() => button.menu.opened, 10000)
            compare(button.menu.count, 5)
            compare(marks(), [0])
            compare(button.menu.itemAt(0).Accessible.checked, true)
            compare(button.menu.itemAt(3).Accessible.checked, false)
            tap(button.menu.itemAt(3))
            tryVerify(() => !button.menu.visible, 10000)
            tap(button)
            tryVerify(() => button.menu.opened, 10000)
            compare(marks(), [3])
            tap(button.menu.itemAt(3))   // the one shown again: it stays the only one marked
            tryVerify(() => !button.menu.visible, 10000)
            tap(button)
            tryVerify(() => button.menu.opened, 10000)
            compare(marks(), [3])
            button.menu.close()
        }

        // With the rank-list landing the screen opens in rank-list mode and fetches no square;
        // a change of the setting back brings the square without a fetch.
        function test_rankLanding() {
            const stack = makeHome("kw", "rankList")
            const home = stack.currentItem
            compare(child(home, "homeTitle").text, "排行榜")
            compare(child(home, "tagButton").Accessible.name, "标签：排行榜")
            verify(!child(home, "platformButton").visible)
            compare(HomeHooks.calls(), [])
            tryVerify(() => home.rankList !== null, 10000)
            compare(HomeHooks.pendingBoardRequests(), 1)
            // One heading says "排行榜": the embedded screen leaves its own out.
            verify(!child(home.rankList, "rankTitle").visible)
            verify(shown(child(home.rankList, "rankPlatformButton")))

            HomeHooks.setLanding("playlist")
            compare(child(home, "homeTitle").text, "歌单广场")
            tryVerify(() => home.rankList === null, 10000)
            compare(HomeHooks.calls(), [])
        }

        // Spinner, error block with "重试", then the list; a row opens the rank-list detail.
        function test_rankListScreen() {
            HomeHooks.reset("kw", "playlist")
            const stack = createTemporaryObject(rankStackComponent, top)
            verify(stack)
            tryVerify(() => stack.currentItem !== null, 10000)
            const screen = stack.currentItem
            waitForRendering(screen)
            compare(child(screen, "rankPlatformButton").Accessible.name, "平台：小蜗音乐")
            verify(shown(child(screen, "rankTitle")))
            verify(shown(child(screen, "rankSpinner")))
            verify(!child(screen, "rankError").visible)
            verify(!child(screen, "rankBoardList").visible)

            HomeHooks.failBoards()
            tryVerify(() => shown(child(screen, "rankError")), 10000)
            verify(!child(screen, "rankSpinner").visible)
            verify(child(screen, "rankErrorText").text.length > 0)

            tap(child(screen, "rankRetry"))
            verify(shown(child(screen, "rankSpinner")))
            verify(!child(screen, "rankError").visible)
            verify(HomeHooks.lastBoardHost().indexOf("kuwo") >= 0)
            HomeHooks.answerBoards(3)
            tryVerify(() => shown(child(screen, "rankBoardList")), 10000)
            verify(!child(screen, "rankSpinner").visible)
            tryVerify(() => findChild(screen, "rankBoard_2") !== null, 10000)
            compare(child(screen, "rankBoard_0").Accessible.name, "飙升榜")

            tap(child(screen, "rankBoard_1"))
            settle(stack, 2)
            compare(stack.currentItem.boardId, "17")
            compare(stack.currentItem.name, "新歌榜")
            compare(stack.currentItem.sourceCode, "kw")
        }

        // Rows and the recent-plays button push their screens on the tab's stack.
        function test_pushes() {
            const stack = makeHome("kw", "playlist")
            const home = stack.currentItem
            HomeHooks.answerSquare(2)
            tryVerify(() => findChild(home, "playlistCard_1") !== null, 10000)
            tap(child(home, "playlistCard_1"))
            settle(stack, 2)
            compare(stack.currentItem.playlistId, "pl1")
            compare(stack.currentItem.sourceCode, "kw")
            compare(stack.currentItem.title, "华语经典老歌｜那些年我们一起听过的歌")
            stack.pop()
            settle(stack, 1)

            tap(child(home, "recentPlaysButton"))
            settle(stack, 2)
            verify(stack.currentItem !== home)
            stack.pop()
            settle(stack, 1)
            // the square is not empty: coming back fetches nothing
            compare(HomeHooks.calls(), ["playlists hot 最热 1"])
        }
    }
}
