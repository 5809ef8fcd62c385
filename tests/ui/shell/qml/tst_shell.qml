import QtQuick
import QtQuick.Window
import QtTest
import Tavrin.Shell
import Tavrin.Test

TestCase {
    id: testCase
    name: "Shell"
    when: windowShown
    width: 400
    height: 800

    // TestCase itself is invisible, so dialogs are shown in a window of their own.
    Window { id: stage; width: 400; height: 800; visible: true }

    Component { id: mainComponent; Main {} }
    Component { id: textDialogComponent; TextInputDialog { title: "新建歌单" } }
    Component { id: confirmDialogComponent; ConfirmDialog { title: "删除歌单"; message: "删除后无法恢复" } }
    Component { id: bubbleComponent; FloatingPlayerButton { width: 400; height: 800; topInset: 40; bottomInset: 30 } }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: bubbleWindowComponent
        Window {
            width: 400; height: 800; visible: true
            readonly property Item bubble: inner
            FloatingPlayerButton { id: inner; anchors.fill: parent }
        }
    }
    Component { id: openerComponent; Rectangle { width: 40; height: 40; activeFocusOnTab: true } }
    // A control above a list of focusable rows, with the window's focus ring.
    Component {
        id: tabListComponent
        Item {
            anchors.fill: parent
            property alias rows: rowModel
            FocusRing { window: stage }
            Rectangle { objectName: "aboveList"; width: 40; height: 40; activeFocusOnTab: true }
            ListView {
                y: 50
                width: 200
                height: 400
                model: ListModel {
                    id: rowModel
                    ListElement { name: "A" }
                    ListElement { name: "B" }
                }
                delegate: Rectangle {
                    required property string name
                    objectName: "row_" + name
                    width: 200
                    height: 40
                    activeFocusOnTab: true
                }
            }
        }
    }
    // The same with rows made from the bottom up (the middle one already in its place).
    Component {
        id: tabFlickableComponent
        Item {
            anchors.fill: parent
            FocusRing { window: stage }
            Rectangle { objectName: "aboveList"; width: 40; height: 40; activeFocusOnTab: true }
            Flickable {
                y: 50
                width: 200
                height: 400
                contentHeight: 120
                Rectangle { objectName: "row_C"; y: 80; width: 200; height: 40; activeFocusOnTab: true }
                Rectangle { objectName: "row_B"; y: 40; width: 200; height: 40; activeFocusOnTab: true }
                Rectangle { objectName: "row_A"; y: 0; width: 200; height: 40; activeFocusOnTab: true }
            }
        }
    }
    Component { id: probePage; Item { property int shows: 0; function appeared() { shows++ } } }

    function initTestCase() {
        Theme.animationDuration = 0
    }

    function showAllTabs() {
        PlayerAppearanceManager.showHomeTab = true
        PlayerAppearanceManager.showSearchTab = true
        PlayerAppearanceManager.showFavoritesTab = true
        PlayerAppearanceManager.showDownloadTab = true
    }

    // Before any song: the mini player is built once the window's own work is done, so the first
    // song does not wait for it, and it stays hidden until there is a song.
    function test_0_miniPlayerBuiltBeforeTheFirstSong() {
        const window = createTemporaryObject(mainComponent, testCase)
        const mini = findChild(window.contentItem, "miniPlayer")
        verify(mini)
        verify(!window.shellViewModel.hasCurrentTrack)
        tryVerify(() => mini.status === Loader.Ready, 20000)
        verify(!mini.visible)
        TestHooks.startTrack("晴天", "周杰伦")
        tryVerify(() => mini.visible, 20000)
    }

    function test_1_tabsFollowTheSettings() {
        showAllTabs()
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        const keys = ["home", "search", "favorites", "downloads", "settings"]
        for (const key of keys)
            verify(findChild(window.contentItem, "tab_" + key).visible, key)

        PlayerAppearanceManager.showSearchTab = false
        PlayerAppearanceManager.showFavoritesTab = false
        verify(!findChild(window.contentItem, "tab_search").visible)
        verify(!findChild(window.contentItem, "tab_favorites").visible)
        verify(findChild(window.contentItem, "tab_home").visible)
        verify(findChild(window.contentItem, "tab_settings").visible)

        // Hiding the last of the optional tabs brings the discover tab back.
        PlayerAppearanceManager.showDownloadTab = false
        PlayerAppearanceManager.showHomeTab = false
        verify(PlayerAppearanceManager.showHomeTab)
        verify(findChild(window.contentItem, "tab_home").visible)
        verify(!findChild(window.contentItem, "tab_downloads").visible)
        showAllTabs()
    }

    function test_2_miniPlayerOpensThePlayer_data() {
        return [
            { tag: "capsule", style: PlayerAppearanceManager.Capsule, item: "capsuleBar" },
            { tag: "bubble", style: PlayerAppearanceManager.Bubble, item: "bubble" },
        ]
    }

    function test_2_miniPlayerOpensThePlayer(data) {
        PlayerAppearanceManager.floatingPlayerStyle = data.style
        PlayerAppearanceManager.playerPresentation = PlayerAppearanceManager.Sheet
        const window = createTemporaryObject(mainComponent, testCase)
        const mini = findChild(window.contentItem, "miniPlayer")
        verify(mini)
        if (!mini.active) {
            TestHooks.startTrack("晴天", "周杰伦")
            tryVerify(() => mini.active, 20000)
        }
        // Built between frames once it is active.
        tryVerify(() => mini.status === Loader.Ready, 20000)
        const target = findChild(mini.item, data.item)
        verify(target, data.item)
        tryVerify(() => target.width > 0)
        mouseClick(target, target.width / 2, target.height / 2)
        tryVerify(() => TestHooks.showFullPlayer, 20000)
        tryVerify(() => findChild(window, "playerSheet"), 20000)
        const sheet = findChild(window, "playerSheet")
        tryVerify(() => sheet.visible, 20000)
        // Closing the presentation clears the player's flag.
        sheet.close()
        tryVerify(() => !TestHooks.showFullPlayer, 20000)
    }

    function test_3_textInputDialog() {
        const dialog = createTemporaryObject(textDialogComponent, stage.contentItem)
        const confirmed = createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "confirmed" })
        dialog.presented = true
        const confirm = findChild(dialog, "dialogConfirmButton")
        const cancel = findChild(dialog, "dialogCancelButton")
        // Layouts settle before the first frame; nobody can click earlier.
        waitForRendering(stage.contentItem)
        const card = findChild(dialog, "dialogCard")
        tryVerify(() => confirm.mapToItem(card, 0, 0).y + confirm.height <= card.height, 20000)

        dialog.text = " \u3000\t\n"
        verify(!confirm.enabled)
        // Clicks far apart, so two in a row are never read as a double click.
        mouseClick(confirm, 10, confirm.height / 2)
        compare(confirmed.count, 0)

        dialog.text = "  我的歌单 "
        verify(confirm.enabled)
        mouseClick(confirm, confirm.width - 10, confirm.height / 2)
        compare(confirmed.count, 1)
        verify(dialog.presented)            // the owner closes it
        compare(dialog.text, "  我的歌单 ")  // never trimmed

        mouseClick(cancel)
        verify(!dialog.presented)
        compare(confirmed.count, 1)
        compare(dialog.text, "  我的歌单 ")
    }

    function test_4_confirmDialog() {
        const dialog = createTemporaryObject(confirmDialogComponent, stage.contentItem)
        const confirmed = createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "confirmed" })
        dialog.presented = true
        mouseClick(findChild(dialog, "dialogConfirmButton"))
        compare(confirmed.count, 1)
        verify(!dialog.presented)

        // A tap on the backdrop closes without confirming.
        dialog.presented = true
        mouseClick(findChild(dialog, "dialogBackdrop"), 5, 5)
        verify(!dialog.presented)
        compare(confirmed.count, 1)
    }

    // The keyboard and the backdrop reach both dialogs; only Return confirms, and only what the
    // confirm button would.
    function test_4b_dialogKeys_data() {
        return [
            { tag: "text: Return confirms", component: textDialogComponent, text: "歌单", key: Qt.Key_Return, confirmed: 1, presented: true },
            { tag: "text: Return on blank text", component: textDialogComponent, text: "  ", key: Qt.Key_Return, confirmed: 0, presented: true },
            { tag: "text: Escape cancels", component: textDialogComponent, text: "歌单", key: Qt.Key_Escape, confirmed: 0, presented: false },
            { tag: "confirm: Return confirms", component: confirmDialogComponent, text: "", key: Qt.Key_Return, confirmed: 1, presented: false },
            { tag: "confirm: Enter confirms", component: confirmDialogComponent, text: "", key: Qt.Key_Enter, confirmed: 1, presented: false },
            { tag: "confirm: Escape cancels", component: confirmDialogComponent, text: "", key: Qt.Key_Escape, confirmed: 0, presented: false },
            { tag: "confirm: backdrop cancels", component: confirmDialogComponent, text: "", key: -1, confirmed: 0, presented: false },
        ]
    }

    function test_4b_dialogKeys(data) {
        // The control that opened the dialog, with the keyboard on it.
        const opener = createTemporaryObject(openerComponent, stage.contentItem)
        stage.requestActivate()
        tryVerify(() => stage.active, 20000)
        opener.forceActiveFocus(Qt.TabFocusReason)
        verify(opener.activeFocus)
        const dialog = createTemporaryObject(data.component, stage.contentItem)
        const confirmed = createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "confirmed" })
        if (data.text.length > 0)
            dialog.text = data.text
        dialog.presented = true
        tryVerify(() => dialog.opened, 20000)
        const card = findChild(dialog.contentItem, "dialogCard")
        compare(card.Accessible.role, Accessible.Dialog)
        compare(card.Accessible.name, dialog.title)
        // Keys go to the active window; keyboard focus is inside the dialog.
        stage.requestActivate()
        tryVerify(() => stage.active, 20000)
        tryVerify(() => dialog.activeFocus, 20000)
        if (data.key === -1)
            mouseClick(findChild(dialog.contentItem, "dialogBackdrop"), 5, 5)
        else
            keyClick(data.key)
        compare(confirmed.count, data.confirmed)
        compare(dialog.presented, data.presented)
        // Once it has gone, the keyboard is back on the control that opened it.
        dialog.presented = false
        tryVerify(() => !dialog.visible, 20000)
        tryVerify(() => opener.activeFocus, 20000, "focus on " + stage.activeFocusItem)
    }

    // Tab goes down a list in the order its rows stand, also after rows were added at the top
    // (the list makes their rows last).
    function test_4c_tabFollowsTheRowsPlaces_data() {
        return [
            { tag: "one row added at the top", component: tabListComponent, start: ["A", "B"], added: ["C"], order: ["C", "A", "B"] },
            { tag: "every row added at the top", component: tabListComponent, start: [], added: ["X", "Y", "Z"], order: ["Z", "Y", "X"] },
            { tag: "rows made from the bottom up", component: tabFlickableComponent, start: [], added: [], order: ["A", "B", "C"] },
        ]
    }
    function test_4c_tabFollowsTheRowsPlaces(data) {
        const page = createTemporaryObject(data.component, stage.contentItem)
        stage.requestActivate()
        tryVerify(() => stage.active, 20000)
        if (page.rows) {
            page.rows.clear()
            for (const name of data.start)
                page.rows.append({ name: name })
        }
        for (const name of data.added) {
            page.rows.insert(0, { name: name })
            tryVerify(() => findChild(page, "row_" + name) && findChild(page, "row_" + name).y === 0, 20000)
        }
        findChild(page, "aboveList").forceActiveFocus(Qt.TabFocusReason)
        const order = []
        for (let i = 0; i < data.order.length; ++i) {
            keyClick(Qt.Key_Tab)
            order.push(stage.activeFocusItem ? stage.activeFocusItem.objectName.replace("row_", "") : "")
        }
        compare(order, data.order)
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        compare(stage.activeFocusItem.objectName, "row_" + data.order[data.order.length - 2])
    }

    function test_5_bubbleSnapsToTheNearerSide_data() {
        return [
            { tag: "left of the middle", x: 199, y: 500, restX: 42, restY: 500 },
            { tag: "middle goes right", x: 200, y: 500, restX: 358, restY: 500 },
            { tag: "too high", x: 300, y: -100, restX: 358, restY: 78 },
            { tag: "too low", x: 50, y: 2000, restX: 42, restY: 667 },
        ]
    }

    function test_5_bubbleSnapsToTheNearerSide(data) {
        const bubble = createTemporaryObject(bubbleComponent, testCase)
        // First appearance: from the anchor to the right edge, at the anchor's height.
        compare(bubble.centre.x, 358)
        compare(bubble.centre.y, 800 - 30 - 119)
        bubble.drop(data.x, data.y)
        compare(bubble.anchorPoint.x + bubble.lastOffset.x, data.restX)
        compare(bubble.anchorPoint.y + bubble.lastOffset.y, data.restY)
        tryCompare(bubble, "isDragging", false)
        tryVerify(() => Math.abs(bubble.centre.x - data.restX) < 0.5 && Math.abs(bubble.centre.y - data.restY) < 0.5, 20000)
    }

    // A drag moves the bubble and opens nothing; a tap opens the player.
    function test_5b_bubbleDragOpensNothing_data() {
        return [
            { tag: "diagonal", dx: -120, dy: -90 },
            { tag: "vertical", dx: 0, dy: -150 },
        ]
    }
    function test_5b_bubbleDragOpensNothing(data) {
        PlayerAppearanceManager.floatingPlayerStyle = PlayerAppearanceManager.Bubble
        PlayerAppearanceManager.playerPresentation = PlayerAppearanceManager.Sheet
        const window = createTemporaryObject(mainComponent, testCase)
        const mini = findChild(window.contentItem, "miniPlayer")
        TestHooks.startTrack("晴天", "周杰伦")
        tryVerify(() => mini.status === Loader.Ready && mini.visible, 20000)
        const bubble = findChild(mini.item, "bubble")
        const container = mini.item
        tryVerify(() => bubble.width > 0)
        // The pointer lands left of the play button, on the cover.
        const start = bubble.mapToItem(window.contentItem, bubble.width / 3, bubble.height / 3)
        const beforeY = container.centre.y
        const surface = window.contentItem
        mousePress(surface, start.x, start.y)
        for (let step = 1; step <= 10; ++step)
            mouseMove(surface, start.x + data.dx * step / 10, start.y + data.dy * step / 10)
        verify(container.isDragging)
        verify(Math.abs(container.centre.y - beforeY - data.dy) < 1)
        mouseRelease(surface, start.x + data.dx, start.y + data.dy)
        verify(!TestHooks.showFullPlayer)
        verify(!container.isDragging)
        // A tap where it came to rest still opens the player.
        tryVerify(() => Math.abs(container.centre.x - container.anchorPoint.x - container.lastOffset.x) < 0.5, 20000)
        mouseClick(bubble, bubble.width / 3, bubble.height / 3)
        verify(TestHooks.showFullPlayer)
        window.shellViewModel.showFullPlayer = false
        tryVerify(() => !TestHooks.showFullPlayer, 20000)
    }

    // Pages pushed on a tab's own stack hear when they appear (the rule itself has its own test).
    function test_6_pagesAppear() {
        showAllTabs()
        const window = createTemporaryObject(mainComponent, testCase)
        // The first tab is built after the window's first frame.
        tryVerify(() => findChild(window.contentItem, "tabStack_home"), 10000)
        const home = findChild(window.contentItem, "tabStack_home")
        tryVerify(() => home.currentItem !== null, 10000)
        // A tab's stack is built when the tab is first shown.
        verify(!findChild(window.contentItem, "tabStack_search"))
        mouseClick(findChild(window.contentItem, "tab_search"))
        const search = findChild(window.contentItem, "tabStack_search")
        verify(search)
        mouseClick(findChild(window.contentItem, "tab_home"))
        const page = home.push(probePage)
        compare(page.shows, 1)
        const other = search.push(probePage)
        compare(other.shows, 0)
        mouseClick(findChild(window.contentItem, "tab_search"))
        compare(other.shows, 1)
        compare(page.shows, 1)
        mouseClick(findChild(window.contentItem, "tab_home"))
        compare(page.shows, 2)
        // A detail pushed on one tab stays in that tab.
        compare(home.depth, 2)
        compare(search.depth, 2)
    }

    // The bubble turns in steps while playing; paused, nothing steps and its angle holds.
    function test_7_bubbleTurnsOnlyWhilePlaying() {
        Theme.animationDuration = 250
        try {
            TestHooks.startTrack("晴天", "周杰伦")
            // In a window of its own that is shown: a bubble nobody can see does not turn.
            const bubble = createTemporaryObject(bubbleWindowComponent, testCase).bubble
            const cover = findChild(bubble, "bubbleCover")
            const turning = findChild(bubble, "bubbleTurning")
            verify(cover)
            verify(turning)
            if (findChild(bubble, "bubblePlayButton").text !== "暂停")
                TestHooks.togglePlayPause()
            tryVerify(() => turning.running, 20000)
            const start = cover.rotation
            tryVerify(() => cover.rotation !== start, 20000)
            TestHooks.togglePlayPause()
            tryVerify(() => !turning.running, 20000)
            const angle = cover.rotation
            waitForRendering(bubble)
            compare(cover.rotation, angle)
            TestHooks.togglePlayPause()
            tryVerify(() => cover.rotation !== angle, 20000)
        } finally {
            Theme.animationDuration = 0
        }
    }

    // Nobody sees a hidden or minimised window: the bubble asks for no frames then, though the
    // song plays on, and turns on once the window is back.
    function test_7_bubbleStopsWhileWindowUnseen_data() {
        return [ { tag: "hidden", minimise: false }, { tag: "minimised", minimise: true } ]
    }
    function test_7_bubbleStopsWhileWindowUnseen(data) {
        Theme.animationDuration = 250
        try {
            TestHooks.startTrack("晴天", "周杰伦")
            const window = createTemporaryObject(bubbleWindowComponent, testCase)
            const turning = findChild(window.bubble, "bubbleTurning")
            const button = findChild(window.bubble, "bubblePlayButton")
            verify(turning)
            if (button.text !== "暂停")
                TestHooks.togglePlayPause()
            tryVerify(() => button.text === "暂停", 20000)
            tryVerify(() => turning.running, 20000)
            if (data.minimise)
                window.showMinimized()
            else
                window.hide()
            tryVerify(() => !turning.running, 20000)
            compare(button.text, "暂停")
            window.showNormal()
            tryVerify(() => turning.running, 20000)
        } finally {
            Theme.animationDuration = 0
        }
    }

    // Once the full player is in, what it covers leaves the scene (and the accessibility tree);
    // it takes no presses from the moment the player opens and is back as soon as it starts to
    // leave. Above a sheet a still picture stands in for the page's visible edge.
    function test_8_behindThePlayer_data() {
        return [
            { tag: "sheet", presentation: PlayerAppearanceManager.Sheet, popup: "playerSheet", still: true },
            { tag: "full screen", presentation: PlayerAppearanceManager.FullScreen, popup: "playerCover", still: false },
        ]
    }
    function test_8_behindThePlayer(data) {
        PlayerAppearanceManager.floatingPlayerStyle = PlayerAppearanceManager.Capsule
        PlayerAppearanceManager.playerPresentation = data.presentation
        const window = createTemporaryObject(mainComponent, testCase)
        tryVerify(() => findChild(window.contentItem, "tabStack_home"), 20000)
        const pages = findChild(window.contentItem, "tabPages")
        const tabBar = findChild(window.contentItem, "tabBar")
        const mini = findChild(window.contentItem, "miniPlayer")
        const still = findChild(window.contentItem, "behindPlayerStill")
        if (!mini.active) {
            TestHooks.startTrack("晴天", "周杰伦")
            tryVerify(() => mini.active, 20000)
        }
        tryVerify(() => mini.status === Loader.Ready, 20000)
        const bar = findChild(mini.item, "capsuleBar")
        tryVerify(() => bar.width > 0, 20000)
        mouseClick(bar, bar.width / 2, bar.height / 2)
        tryVerify(() => TestHooks.showFullPlayer, 20000)
        verify(!pages.enabled && !tabBar.enabled && !mini.enabled)
        tryVerify(() => !pages.visible && !tabBar.visible && !mini.visible, 20000)
        compare(still.visible, data.still)
        if (data.still)
            compare(still.height, pages.height)

        tryVerify(() => findChild(window, data.popup), 20000)
        const popup = findChild(window, data.popup)
        popup.close()
        verify(pages.visible && tabBar.visible && mini.visible)
        verify(!still.visible)
        tryVerify(() => !TestHooks.showFullPlayer, 20000)
        verify(pages.enabled && tabBar.enabled)
        tryVerify(() => mini.enabled, 20000)

        // Opened again, it hides them again.
        mouseClick(bar, bar.width / 2, bar.height / 2)
        tryVerify(() => !pages.visible && !tabBar.visible, 20000)
        popup.close()
        tryVerify(() => !TestHooks.showFullPlayer, 20000)
        verify(pages.visible)
        PlayerAppearanceManager.playerPresentation = PlayerAppearanceManager.Sheet
    }

    // Closed and at once opened again (the mini player tapped while the sheet slides out): the
    // flag follows the user at once and the sheet comes back, and later opens and closes still work.
    function test_9_reopenWhileLeaving() {
        Theme.animationDuration = 250
        PlayerAppearanceManager.floatingPlayerStyle = PlayerAppearanceManager.Capsule
        PlayerAppearanceManager.playerPresentation = PlayerAppearanceManager.Sheet
        try {
            const window = createTemporaryObject(mainComponent, testCase)
            tryVerify(() => findChild(window.contentItem, "tabStack_home"), 20000)
            const mini = findChild(window.contentItem, "miniPlayer")
            if (!mini.active) {
                TestHooks.startTrack("晴天", "周杰伦")
                tryVerify(() => mini.active, 20000)
            }
            tryVerify(() => mini.status === Loader.Ready, 20000)
            const bar = findChild(mini.item, "capsuleBar")
            tryVerify(() => bar.width > 0, 20000)
            const shell = window.shellViewModel
            shell.showFullPlayer = true
            tryVerify(() => findChild(window, "playerSheet") && findChild(window, "playerSheet").opened, 20000)
            const sheet = findChild(window, "playerSheet")
            sheet.close()
            verify(!TestHooks.showFullPlayer)
            shell.showFullPlayer = true
            tryVerify(() => sheet.opened, 20000)
            verify(TestHooks.showFullPlayer)
            sheet.close()
            tryVerify(() => !sheet.visible, 20000)
            shell.showFullPlayer = true
            tryVerify(() => sheet.opened, 20000)
            shell.showFullPlayer = false
            tryVerify(() => !sheet.visible, 20000)
        } finally {
            Theme.animationDuration = 0
        }
    }

    function inside(item, ancestor) {
        for (let it = item; it; it = it.parent) {
            if (it === ancestor)
                return true
        }
        return false
    }

    // Right after start, before anything was clicked, the keys reach the current tab's page:
    // the focus starts there, Tab moves to its first control and shows the focus ring, and the
    // key presses that control.
    function test_10_focusStartsInThePage() {
        const window = createTemporaryObject(mainComponent, testCase)
        tryVerify(() => findChild(window.contentItem, "tabStack_home") !== null, 20000)
        const home = findChild(window.contentItem, "tabStack_home")
        tryVerify(() => home.currentItem !== null, 20000)
        tryVerify(() => window.active, 20000)
        tryVerify(() => inside(window.activeFocusItem, home), 20000)
        const ring = findChild(window, "focusRing")
        verify(ring)
        verify(!ring.visible)
        keyClick(Qt.Key_Tab)
        tryVerify(() => inside(window.activeFocusItem, home.currentItem), 20000)
        verify(window.activeFocusItem.activeFocusOnTab, window.activeFocusItem)
        tryVerify(() => ring.visible, 20000)
        const focused = window.activeFocusItem
        const clicked = createTemporaryObject(spyComponent, testCase, { target: focused, signalName: "clicked" })
        keyClick(Qt.Key_Space)
        compare(clicked.count, 1, focused.objectName)
    }
}
