import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin.Shell
import Tavrin.Settings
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
            initialItem: Component { SettingsScreen {} }
        }
    }

    TestCase {
        name: "SettingsScreens"
        when: windowShown

        function init() {
            Theme.animationDuration = 0
            TestHooks.reset()
        }

        function makeStack() {
            const stack = createTemporaryObject(stackComponent, top)
            verify(stack)
            tryVerify(() => stack.currentItem !== null && stack.currentItem.objectName === "settingsScreen" && !stack.busy, 10000)
            waitForRendering(stack)
            return stack
        }
        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no item named " + name)
            return found
        }
        // Scrolls the settings list until the item is on screen, then clicks it.
        function tap(screen, name) {
            const item = child(screen, name)
            const scroller = findChild(screen, "settingsScroll") || findChild(screen, "themeScroll")
            if (scroller) {
                const p = item.mapToItem(scroller.contentItem, 0, 0)
                scroller.contentY = Math.max(0, Math.min(p.y - 40, scroller.contentHeight - scroller.height))
            }
            waitForRendering(screen)
            mouseClick(item)
            return item
        }
        function shown(item) {
            return item.visible && item.opacity > 0.99
        }
        function back(stack) {
            mouseClick(child(stack.currentItem, "backButton"))
            tryVerify(() => stack.currentItem.objectName === "settingsScreen" && !stack.busy, 10000)
        }

        function test_cardsInOrder() {
            const stack = makeStack()
            const screen = stack.currentItem
            compare(child(screen, "screenTitle").text, "设置")
            const names = ["card_appearance", "card_general", "card_cache", "card_credits", "card_feedback",
                           "card_sponsor", "card_about"]
            const titles = ["外观", "通用", "缓存", "鸣谢", "反馈交流", "赞助", "关于"]
            let lastY = -1
            for (let i = 0; i < names.length; ++i) {
                const card = child(screen, names[i])
                compare(card.title, titles[i])
                verify(card.y > lastY)
                lastY = card.y
            }
            verify(!child(screen, "row_healthCenter").visible)
            verify(child(screen, "row_listeningReport").visible)
            compare(child(screen, "versionText").text.split(".").length, 3)
            verify(child(screen, "versionText").text !== "0.0.0")
            compare(child(child(screen, "themeRow"), "themeRow_menu").displayText, "跟随系统")
        }

        function test_navigationRowsOpenTheirPages() {
            const stack = makeStack()
            tap(stack.currentItem, "row_themeSettings")
            tryVerify(() => stack.currentItem.objectName === "themeSettingsScreen" && !stack.busy, 10000)
            compare(child(stack.currentItem, "pageTitle").text, "主题设置")
            back(stack)

            tap(stack.currentItem, "row_carSystem")
            tryVerify(() => stack.currentItem.objectName === "carSystemSettingsScreen" && !stack.busy, 10000)
            compare(child(stack.currentItem, "pageTitle").text, "车载与系统")
            back(stack)

            tap(stack.currentItem, "row_scriptLibrary")
            tryVerify(() => stack.currentItem.objectName === "sourceManagerScreen" && !stack.busy, 10000)
            stack.pop()
            tryVerify(() => stack.currentItem.objectName === "settingsScreen" && !stack.busy, 10000)

            // The tools live in another module; a row whose screen is not built in stays inert.
            const report = child(stack.currentItem, "row_listeningReport")
            const available = stack.currentItem.vm.isScreenAvailable(ShellNavigation.settingsPageScreen(ShellNavigation.ListeningReportPage))
            compare(report.enabled, available)
            tap(stack.currentItem, "row_listeningReport")
            if (available)
                tryVerify(() => stack.depth === 2 && !stack.busy, 10000)
            else
                compare(stack.depth, 1)
        }

        function test_tripleTapRevealsAndAppearHides() {
            const stack = makeStack()
            const screen = stack.currentItem
            const version = child(screen, "versionText")
            const row = child(screen, "row_healthCenter")
            tap(screen, "versionText")
            mouseClick(version)
            verify(!row.visible)
            mouseClick(version)
            verify(row.visible)
            // Leaving and coming back hides it again.
            tap(screen, "row_carSystem")
            tryVerify(() => stack.currentItem.objectName === "carSystemSettingsScreen" && !stack.busy, 10000)
            back(stack)
            verify(!row.visible)
        }

        function test_clearCacheConfirmsAndSizeUpdates() {
            TestHooks.writeCacheFile("a.aac", 700000)
            TestHooks.writeCacheFile("b.aac", 800000)
            const stack = makeStack()
            const screen = stack.currentItem
            const size = child(screen, "cacheSizeText")
            tryCompare(size, "text", "1.5 MB", 20000)

            const dialog = child(screen, "clearCacheDialog")
            tap(screen, "clearCacheButton")
            tryVerify(() => shown(dialog), 10000)
            compare(dialog.title, "清除拖动进度缓存？")
            // The backdrop closes it without clearing.
            mouseClick(findChild(dialog.contentItem, "dialogBackdrop"), 10, 10)
            tryVerify(() => !dialog.visible, 10000)
            compare(TestHooks.cacheFileCount(), 2)

            tap(screen, "clearCacheButton")
            tryVerify(() => shown(dialog), 10000)
            mouseClick(findChild(dialog.contentItem, "clearCacheConfirmButton"))
            tryVerify(() => !dialog.visible, 10000)
            tryCompare(size, "text", "0 KB", 20000)
            compare(TestHooks.cacheFileCount(), 0)
        }

        function test_updateCheckShowsSpinnerThenAlert() {
            TestHooks.answerRelease("v99.1.0", "https://example.com/tavrin-99.tar.gz")
            const stack = makeStack()
            const screen = stack.currentItem
            const button = tap(screen, "checkUpdateButton")
            // The answer comes on a later turn: the spinner shows and the button waits.
            verify(child(screen, "updateSpinner").visible)
            verify(!child(screen, "updateChevron").visible)
            verify(!button.enabled)
            const alert = child(screen, "updateAlert")
            tryVerify(() => shown(alert), 20000)
            compare(alert.title, "发现新版本 99.1.0")
            verify(alert.message.indexOf("新增歌词高亮颜色") >= 0)
            verify(button.enabled)
            mouseClick(findChild(alert.contentItem, "alertPrimaryButton"))
            tryVerify(() => !alert.visible, 10000)
            compare(TestHooks.openedUrls(), ["https://example.com/tavrin-99.tar.gz"])

            // A failing check afterwards reports the failure.
            TestHooks.answerFailure()
            mouseClick(button)
            tryVerify(() => { TestHooks.advanceRetry(); return shown(alert) }, 30000)
            compare(alert.title, "检查更新失败")
            verify(!findChild(alert.contentItem, "alertSecondaryButton").visible)
            mouseClick(findChild(alert.contentItem, "alertPrimaryButton"))
            tryVerify(() => !alert.visible, 10000)
            compare(TestHooks.openedUrls().length, 1)
        }

        function test_sponsorDialogOpensAndCloses() {
            const stack = makeStack()
            const screen = stack.currentItem
            const dialog = child(screen, "sponsorDialog")
            tap(screen, "sponsorButton")
            tryVerify(() => shown(dialog), 10000)
            tryCompare(findChild(dialog.contentItem, "sponsorImage"), "status", Image.Ready, 10000)
            mouseClick(findChild(dialog.contentItem, "sponsorCloseButton"))
            tryVerify(() => !dialog.visible, 10000)
            tap(screen, "sponsorButton")
            tryVerify(() => shown(dialog), 10000)
            mouseClick(findChild(dialog.contentItem, "dialogBackdrop"), 10, 10)
            tryVerify(() => !dialog.visible, 10000)
        }

        function test_feedbackOpensTheGroupLink() {
            const stack = makeStack()
            tap(stack.currentItem, "feedbackGroupButton")
            compare(TestHooks.openedUrls().length, 1)
            verify(TestHooks.openedUrls()[0].indexOf("https://") === 0)
        }

        function test_skipSliderWritesWhileDragged() {
            const stack = makeStack()
            tap(stack.currentItem, "row_carSystem")
            tryVerify(() => stack.currentItem.objectName === "carSystemSettingsScreen" && !stack.busy, 10000)
            const page = stack.currentItem
            const slider = child(page, "skipIntervalSlider")
            const text = child(page, "skipIntervalText")
            compare(text.text, "15秒")
            waitForRendering(page)
            const y = slider.height / 2
            const x0 = slider.leftPadding + slider.visualPosition * slider.availableWidth
            mousePress(slider, x0, y)
            let x = x0
            for (let i = 0; i < 6; ++i) {
                x += slider.availableWidth / 20
                mouseMove(slider, x, y)
            }
            // Written before the thumb is let go, and the text follows.
            verify(TestHooks.skipWrites() >= 2)
            verify(TestHooks.skipInterval() > 15)
            compare(text.text, TestHooks.skipInterval() + "秒")
            mouseRelease(slider, x, y)
            compare(TestHooks.skipInterval() % 1, 0)
            // Dragged far past the end: stays at 60.
            mousePress(slider, x, y)
            mouseMove(slider, x + 100, y)
            mouseMove(slider, slider.width + 200, y)
            mouseRelease(slider, slider.width + 200, y)
            compare(TestHooks.skipInterval(), 60)
            compare(text.text, "60秒")
            // A change made elsewhere moves the slider.
            TestHooks.setSkipIntervalElsewhere(30)
            compare(slider.value, 30)
            compare(text.text, "30秒")

            const lyrics = child(page, "lockScreenLyricsRow_switch")
            verify(lyrics.checked)
            mouseClick(lyrics)
            verify(!TestHooks.lockScreenLyrics())
            verify(!lyrics.checked)
            mouseClick(lyrics)
            verify(TestHooks.lockScreenLyrics())
        }

        // A settings menu opens from anywhere on its row and by a screen reader's press; an
        // option is picked by a press too, and only the chosen one is marked.
        function test_menuRowOpensFromRowAndPress() {
            const stack = makeStack()
            tap(stack.currentItem, "row_themeSettings")
            tryVerify(() => stack.currentItem.objectName === "themeSettingsScreen" && !stack.busy, 10000)
            const page = stack.currentItem
            const row = child(page, "lyricStyleRow")
            const menu = child(page, "lyricStyleRow_menu")
            const scroller = child(page, "themeScroll")
            scroller.contentY = Math.max(0, Math.min(row.mapToItem(scroller.contentItem, 0, 0).y - 100,
                                                     scroller.contentHeight - scroller.height))
            waitForRendering(page)
            // The label's end of the row, far from the chevron.
            mouseClick(row, 30, row.height / 2)
            tryVerify(() => menu.popup.opened, 10000)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !menu.popup.visible, 10000)

            verify(TestHooks.accessibleAction(menu, "Press"))
            tryVerify(() => menu.popup.opened, 10000)
            const count = menu.count
            verify(count > 1)
            const pick = menu.currentIndex === 0 ? 1 : 0
            const name = menu.textAt(pick)
            tryVerify(() => findChild(menu.popup.contentItem, "option_" + name) !== null, 10000)
            verify(TestHooks.accessibleAction(findChild(menu.popup.contentItem, "option_" + name), "Press"))
            tryVerify(() => !menu.popup.visible, 10000)
            compare(menu.displayText, name)
            compare(row.currentIndex, pick)
        }

        function test_themeEditor() {
            const stack = makeStack()
            tap(stack.currentItem, "row_themeSettings")
            tryVerify(() => stack.currentItem.objectName === "themeSettingsScreen" && !stack.busy, 10000)
            const page = stack.currentItem
            const appearance = page.appearance
            const capsuleRows = child(page, "capsuleRows")
            verify(!capsuleRows.visible)
            compare(child(page, "coverShapeRow_menu").displayText, "圆形")
            compare(child(page, "presentationRow_menu").displayText, "Sheet")
            compare(child(page, "lyricStyleRow_menu").displayText, "标准")

            // Choosing "胶囊" from the menu shows the capsule rows with their values.
            const menu = child(page, "floatingPlayerRow_menu")
            mouseClick(menu)
            tryVerify(() => menu.popup.opened, 10000)
            tryVerify(() => findChild(menu.popup.contentItem, "option_胶囊") !== null, 10000)
            const option = findChild(menu.popup.contentItem, "option_胶囊")
            mouseClick(option)
            compare(appearance.floatingPlayerStyle, 1)
            verify(capsuleRows.visible)
            compare(child(page, "capsuleOffsetText").text, "8")
            compare(child(page, "capsuleTimeRow_menu").displayText, "剩余时间")
            verify(!child(page, "capsuleNextRow_switch").checked)

            // The tabs: the last shown one cannot go; "显示 发现" turns back on.
            const switches = ["showSearchRow_switch", "showFavoritesRow_switch", "showDownloadRow_switch", "showHomeRow_switch"]
            for (let i = 0; i < switches.length; ++i) {
                const s = child(page, switches[i])
                const scroller = child(page, "themeScroll")
                scroller.contentY = Math.max(0, Math.min(s.mapToItem(scroller.contentItem, 0, 0).y - 100,
                                                         scroller.contentHeight - scroller.height))
                waitForRendering(page)
                mouseClick(s)
            }
            verify(child(page, "showHomeRow_switch").checked)
            verify(appearance.showHomeTab)
            verify(!appearance.showSearchTab && !appearance.showFavoritesTab && !appearance.showDownloadTab)

            // A colour from the picker becomes the preview's, opaque.
            page.vm.pickHighlightColor(Qt.rgba(0.1, 0.6, 0.3, 0.5))
            const preview = child(page, "highlightPreview")
            compare(preview.color.a, 1)
            verify(Math.abs(preview.color.g - 0.6) < 0.01)
        }
    }
}
