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
            initialItem: Item {}
        }
    }
    Component {
        id: coverPage
        Item {}
    }

    TestCase {
        name: "DiscoverDetails"
        when: windowShown

        function initTestCase() {
            Theme.animationDuration = 0
        }
        function init() {
            TestHooks.reset()
        }

        function makeStack() {
            const stack = createTemporaryObject(stackComponent, top)
            verify(stack)
            tryVerify(() => stack.currentItem !== null, 10000)
            return stack
        }
        function settle(stack, depth) {
            tryCompare(stack, "depth", depth, 10000)
            tryVerify(() => !stack.busy, 10000)
            waitForItemPolished(stack.currentItem)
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
        function open(stack, file, props) {
            const component = Qt.createComponent("qrc:/qt/qml/Tavrin/Discover/" + file)
            verify(component.status === Component.Ready, component.errorString())
            stack.push(component, props)
            settle(stack, 2)
            return stack.currentItem
        }
        function openPlaylist(stack) {
            return open(stack, "PlaylistDetailScreen.qml",
                        { sourceCode: "wy", playlistId: "123", title: "华语经典：那些年我们一起听过的歌", coverUrl: "",
                          author: "编辑部", total: 42, playCount: "12万" })
        }
        // Covers the screen with another page and takes it away: the screen appears again.
        function appearAgain(stack) {
            stack.push(coverPage)
            settle(stack, 3)
            stack.pop()
            settle(stack, 2)
        }

        function test_playlistLoadsAndPlays() {
            const stack = makeStack()
            const screen = openPlaylist(stack)
            compare(TestHooks.requests(), ["fetchPlaylistDetail wy 123"])
            // The header shows at the top, with the placeholders right under it.
            const header = child(screen, "headerTitle")
            verify(header.mapToItem(screen, 0, 0).y > 100 && header.mapToItem(screen, 0, 0).y < 300)
            verify(child(screen, "stateBlock").mapToItem(screen, 0, 0).y > 300)
            const placeholders = child(screen, "placeholderRepeater")
            compare(placeholders.count, 8)
            compare(child(screen, "headerCount").text, "编辑精选 · 0 首歌曲")
            compare(child(screen, "headerTitle").text, "华语经典：那些年我们一起听过的歌")

            verify(TestHooks.answerSongs(0, 3))
            const list = child(screen, "songList")
            tryCompare(list, "count", 3, 10000)
            compare(placeholders.count, 0)
            compare(child(screen, "headerCount").text, "编辑精选 · 3 首歌曲")
            waitForItemPolished(list)
            const second = child(list, "songRow_1")
            compare(child(second, "rowNumber").text, "2")

            // Play-all starts the queue and leaves the full player closed; a row opens it.
            tap(child(screen, "playAllButton"))
            compare(TestHooks.playerCalls().filter(c => c.startsWith("setPlaylist")), ["setPlaylist 3 0"])
            verify(!TestHooks.showFullPlayer())
            tap(second)
            compare(TestHooks.playerCalls().filter(c => c.startsWith("setPlaylist")), ["setPlaylist 3 0", "setPlaylist 3 1"])
            verify(TestHooks.showFullPlayer())
        }

        function test_playlistHeart() {
            const stack = makeStack()
            const screen = openPlaylist(stack)
            const heart = child(screen, "heartButton")
            compare(heart.text, "收藏")
            tap(heart)
            compare(TestHooks.starredIds(), ["wy_123"])
            compare(TestHooks.starredTotal("wy_123"), 42)
            compare(heart.text, "取消收藏")
            tap(heart)
            compare(TestHooks.starredIds(), [])
            compare(heart.text, "收藏")
        }

        // Appearing again reloads, keeping the rows and the scroll position while it runs.
        function test_playlistReloadKeepsListAndScroll() {
            const stack = makeStack()
            const screen = openPlaylist(stack)
            verify(TestHooks.answerSongs(0, 40))
            const list = child(screen, "songList")
            tryCompare(list, "count", 40, 10000)
            waitForItemPolished(list)
            list.contentY = 1500
            waitForItemPolished(list)
            const scrolled = list.contentY
            appearAgain(stack)
            compare(TestHooks.requests().length, 2)
            compare(list.count, 40)
            compare(child(screen, "placeholderRepeater").count, 0)
            compare(list.contentY, scrolled)
            verify(TestHooks.answerSongs(0, 40))
            tryVerify(() => !screen.vm.isLoading, 10000)
            compare(list.count, 40)
            compare(list.contentY, scrolled)
        }

        function test_rankListErrorAndRetry() {
            const stack = makeStack()
            const screen = open(stack, "RankListDetailScreen.qml", { sourceCode: "kg", boardId: "8888", name: "酷狗飙升榜" })
            compare(TestHooks.requests(), ["fetchBoardSongs kg 8888 1"])
            const placeholders = child(screen, "placeholderRepeater")
            compare(placeholders.count, 10)
            const heart = child(screen, "heartButton")

            verify(TestHooks.fail(0, "似乎已断开与互联网的连接。"))
            const block = child(screen, "errorBlock")
            tryVerify(() => block.visible, 10000)
            compare(placeholders.count, 0)
            compare(child(screen, "errorText").text, "似乎已断开与互联网的连接。")
            compare(child(screen, "headerCount").text, "0 首歌曲")
            // Nothing to count: the heart cannot star a failed list.
            verify(!heart.enabled)

            tap(child(screen, "retryButton"))
            compare(TestHooks.requests().length, 2)
            verify(!block.visible)
            compare(placeholders.count, 10)
            verify(TestHooks.answerSongs(0, 5))
            const list = child(screen, "songList")
            tryCompare(list, "count", 5, 10000)
            compare(child(screen, "headerCount").text, "5 首歌曲")
            verify(!block.visible)

            tap(heart)
            compare(TestHooks.starredIds(), ["kg_leaderboard_8888"])
            compare(TestHooks.starredTotal("kg_leaderboard_8888"), 5)

            // Play-all opens the full player here.
            tap(child(screen, "playAllButton"))
            compare(TestHooks.playerCalls().filter(c => c.startsWith("setPlaylist")), ["setPlaylist 5 0"])
            verify(TestHooks.showFullPlayer())

            tap(child(screen, "backButton"))
            settle(stack, 1)
        }

        function test_rankListEmptyPlayAllDoesNothing() {
            const stack = makeStack()
            const screen = open(stack, "RankListDetailScreen.qml", { sourceCode: "tx", boardId: "26", name: "热歌榜" })
            verify(TestHooks.answerSongs(0, 0))
            tryVerify(() => !screen.vm.isLoading, 10000)
            compare(child(screen, "placeholderRepeater").count, 0)
            verify(!child(screen, "errorBlock").visible)
            tap(child(screen, "playAllButton"))
            compare(TestHooks.playerCalls(), [])
            verify(!TestHooks.showFullPlayer())
        }

        function test_recentPlays() {
            TestHooks.seedRecent()
            TestHooks.setPlaying("后来", "刘若英")
            const stack = makeStack()
            const screen = open(stack, "RecentPlaysScreen.qml", {})
            const list = child(screen, "songList")
            tryCompare(list, "count", 6, 10000)
            waitForItemPolished(list)
            verify(!child(screen, "emptyBlock").visible)
            verify(child(child(list, "recentRow_3"), "nowPlayingMark").visible)
            verify(!child(child(list, "recentRow_0"), "nowPlayingMark").visible)

            tap(child(list, "recentRow_2"))
            compare(TestHooks.playerCalls().filter(c => c.startsWith("setPlaylist")), ["setPlaylist 6 2"])
            verify(TestHooks.showFullPlayer())

            tap(child(screen, "clearButton"))
            compare(TestHooks.recentCount(), 0)
            tryVerify(() => child(screen, "emptyBlock").visible, 10000)
            verify(!list.visible)

            tap(child(screen, "backButton"))
            settle(stack, 1)
        }
    }
}
