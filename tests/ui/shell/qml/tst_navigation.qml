import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Tavrin.Shell
import Tavrin.Test

// Screens go to each other only through the navigation's calls: the stack holding the calling
// page pushes the destination, and no other stack moves.
TestCase {
    id: testCase
    name: "Navigation"
    when: windowShown

    Window { id: stage; width: 860; height: 800; visible: true }

    Component { id: page; Item { objectName: "origin" } }
    Component {
        id: stackComponent
        TabStack {
            width: 430
            height: 800
            tabCurrent: true
            initialItem: page
        }
    }

    function initTestCase() {
        Theme.animationDuration = 0
    }

    function makeStacks() {
        const a = createTemporaryObject(stackComponent, stage.contentItem)
        const b = createTemporaryObject(stackComponent, stage.contentItem, { x: 430 })
        tryVerify(() => a.currentItem !== null && b.currentItem !== null, 10000)
        return [a, b]
    }

    function settle(stack, depth) {
        tryCompare(stack, "depth", depth, 10000)
        tryVerify(() => !stack.busy, 10000)
    }

    function test_destinations_data() {
        return [
            { tag: "rank list", open: from => ShellNavigation.openRankList(from, { sourceCode: "kw", boardId: "93", name: "热歌榜" }),
              screen: "Discover/RankListDetailScreen.qml", check: { boardId: "93", name: "热歌榜", sourceCode: "kw" } },
            { tag: "playlist", open: from => ShellNavigation.openPlaylist(from, { sourceCode: "wy", playlistId: "3778678", title: "热歌" }),
              screen: "Discover/PlaylistDetailScreen.qml", check: { playlistId: "3778678", title: "热歌" } },
            { tag: "recent plays", open: from => ShellNavigation.openRecentPlays(from),
              screen: "Discover/RecentPlaysScreen.qml", check: {} },
            { tag: "favourite playlist", open: from => ShellNavigation.openFavoritePlaylist(from, "liked", null),
              screen: "Favorites/FavoritePlaylistDetailScreen.qml", check: { playlistId: "liked" } },
            { tag: "theme page", open: from => ShellNavigation.openSettingsPage(from, ShellNavigation.ThemePage),
              screen: "Settings/ThemeSettingsScreen.qml", check: {} },
            { tag: "local library page", open: from => ShellNavigation.openSettingsPage(from, ShellNavigation.LocalLibraryPage),
              screen: "Tools/LocalMediaLibraryScreen.qml", check: {} },
        ]
    }

    function test_destinations(data) {
        const [a, b] = makeStacks()
        const origin = a.currentItem
        data.open(origin)
        settle(a, 2)
        const shown = a.currentItem
        verify(shown !== origin)
        // The pushed page is the destination's own screen, with the properties given.
        verify(String(shown).indexOf(data.screen.split("/")[1].replace(".qml", "")) === 0,
               String(shown) + " is not " + data.screen)
        for (const key in data.check)
            compare(shown[key], data.check[key], key)
        compare(b.depth, 1)
    }

    // A call from a page deeper in the other stack moves only that stack.
    function test_onlyTheCallersStack() {
        const [a, b] = makeStacks()
        const inner = Qt.createQmlObject("import QtQuick; Item {}", b.currentItem)
        ShellNavigation.openSettingsPage(inner, ShellNavigation.ThemePage)
        settle(b, 2)
        compare(a.depth, 1)
    }

    // Without the screen's key there is nothing to show: nothing is pushed.
    function test_incompleteRequestsPushNothing_data() {
        return [
            { tag: "playlist without id", open: from => ShellNavigation.openPlaylist(from, { sourceCode: "wy", title: "热歌" }) },
            { tag: "rank list without source", open: from => ShellNavigation.openRankList(from, { boardId: "93" }) },
            { tag: "favourite without id", open: from => ShellNavigation.openFavoritePlaylist(from, "", null) },
        ]
    }

    function test_incompleteRequestsPushNothing(data) {
        const [a, b] = makeStacks()
        data.open(a.currentItem)
        // A complete request after it is the first thing the stack shows.
        ShellNavigation.openSettingsPage(a.currentItem, ShellNavigation.ThemePage)
        settle(a, 2)
        compare(a.get(0).objectName, "origin")
        verify(String(a.currentItem).indexOf("ThemeSettingsScreen") === 0, String(a.currentItem))
    }

    // The QML singleton is the app's navigation: the window and the view models see one flag.
    function test_singletonIsTheSharedNavigation() {
        ShellNavigation.openFullPlayer()
        verify(TestHooks.showFullPlayer)
        ShellNavigation.closeFullPlayer()
        verify(!TestHooks.showFullPlayer)
    }
}
