import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin.Shell
import Tavrin.Favorites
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
            initialItem: Component { FavoritesScreen { pickersEnabled: false } }
        }
    }

    // The screen alone: the screens it asks for are not pushed anywhere.
    Component {
        id: bareScreenComponent
        FavoritesScreen { anchors.fill: parent; pickersEnabled: false }
    }

    // The screen with its real file pickers.
    Component {
        id: pickerStackComponent
        TabStack {
            anchors.fill: parent
            tabCurrent: true
            initialItem: Component { FavoritesScreen {} }
        }
    }

    SignalSpy {
        id: movedSpy
        signalName: "rowsMoved"
    }
    SignalSpy {
        id: screenSpy
        target: ShellNavigation
        signalName: "screenRequested"
    }

    TestCase {
        name: "Favorites"
        when: windowShown

        function initTestCase() {
            Theme.animationDuration = 0
        }

        function makeStack(kind) {
            TestHooks.seed(kind)
            const stack = createTemporaryObject(stackComponent, top)
            verify(stack)
            tryVerify(() => stack.currentItem !== null, 10000)
            waitForRendering(stack.currentItem)
            return stack
        }
        // Waits for the stack to reach a depth and finish its transition (it takes no input while busy).
        function settle(stack, depth) {
            tryCompare(stack, "depth", depth, 5000)
            tryVerify(() => !stack.busy, 5000)
            waitForRendering(stack.currentItem)
        }
        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no item named " + name)
            return found
        }
        // A click once the layouts around the item have settled (a button that just appeared may
        // not have its place yet).
        function tap(item, x, y, button) {
            for (let p = item.parent; p; p = p.parent)
                waitForItemPolished(p)
            if (x === undefined)
                mouseClick(item)
            else
                mouseClick(item, x, y, button)
        }
        function shown(item) {
            return item.visible && item.opacity > 0.99
        }
        function centre(item) {
            return item.mapToItem(top, item.width / 2, item.height / 2)
        }
        // Press on one item, move in small steps past the drag threshold to another, release.
        function dragFromTo(from, to, beforeRelease) {
            const a = centre(from)
            const b = centre(to)
            mousePress(top, a.x, a.y)
            const steps = 12
            for (let i = 1; i <= steps; ++i) {
                mouseMove(top, a.x + 2 * (i % 2), a.y + (b.y - a.y) * i / steps, -1, Qt.LeftButton)
                wait(0)
            }
            if (beforeRelease)
                beforeRelease()
            mouseRelease(top, b.x, b.y)
        }
        function typeText(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            // Key clicks reach only ASCII; other characters arrive as an input method would.
            if (/^[ -~]*$/.test(text)) {
                for (let i = 0; i < text.length; ++i)
                    keyClick(text[i])
            } else {
                field.insert(0, text)
            }
            compare(field.text, text)
        }

        function test_sectionsAndRows() {
            const stack = makeStack("showcase")
            const screen = stack.currentItem
            verify(child(screen, "starredSection").visible)
            verify(child(screen, "starredRow_tx_leaderboard_26").visible)
            compare(child(child(screen, "starredRow_zz_leaderboard_1"), "starredSubtitle").text, "不支持的音乐平台")
            compare(child(child(screen, "playlistRow_p2"), "playlistCount").text, "0 首歌曲")
            compare(child(child(screen, "playlistRow_liked"), "playlistName").text, "我喜欢")

            // An entry of an unknown platform opens nothing.
            tap(child(screen, "starredRow_zz_leaderboard_1"))
            compare(stack.depth, 1)

            const empty = makeStack("empty")
            verify(!child(empty.currentItem, "starredSection").visible)
            verify(child(empty.currentItem, "userSectionTitle").visible)
        }

        // A starred rank list in the list's header asks for its screen with the board's fields.
        function test_starredRowOpensItsScreen() {
            TestHooks.seed("showcase")
            const screen = createTemporaryObject(bareScreenComponent, top)
            verify(screen)
            waitForRendering(screen)
            screenSpy.clear()
            tap(child(screen, "starredRow_tx_leaderboard_26"))
            compare(screenSpy.count, 1)
            const properties = screenSpy.signalArguments[0][2]
            compare(properties.sourceCode, "tx")
            compare(properties.boardId, "26")
            compare(properties.name, "热歌榜")
            compare(properties.coverUrl, "")
        }

        function test_dragReorderThroughRows() {
            const stack = makeStack("four")
            const screen = stack.currentItem
            const list = child(screen, "playlistList")
            const rowA = child(screen, "playlistRow_A")
            movedSpy.clear()
            movedSpy.target = screen.vm.playlists
            let midDragWritten = []
            dragFromTo(rowA, child(screen, "playlistRow_C"), () => {
                midDragWritten = TestHooks.writtenOrder()
                compare(screen.vm.draggingPlaylistId, "A")
            })
            compare(TestHooks.storedOrder(), ["B", "C", "A", "D", "liked"])
            // The rows moved one by one as the drag passed them, and the file was written once,
            // when the drag ended.
            verify(movedSpy.count >= 1)
            compare(midDragWritten, ["A", "B", "C", "D", "liked"])
            compare(TestHooks.writtenOrder(), ["B", "C", "A", "D", "liked"])
            compare(screen.vm.draggingPlaylistId, "")
            // The dragged row is the same delegate, back in its place.
            compare(child(screen, "playlistRow_A"), rowA)
            tryVerify(() => Math.abs(child(rowA, "playlistCard").mapToItem(list, 0, 0).y - rowA.mapToItem(list, 0, 0).y) < 1, 5000)

            // A click without a drag opens the playlist.
            tap(child(screen, "playlistRow_C"))
            settle(stack, 2)
            compare(stack.currentItem.objectName, "favoritePlaylistDetailScreen")
            compare(child(stack.currentItem, "detailTitle").text, "夜读 C")
            // Opened from the list, the playlist can be exported from its own screen.
            verify(child(stack.currentItem, "exportPlaylistButton").visible)
        }

        function test_contextMenuByRightClick() {
            const stack = makeStack("four")
            const screen = stack.currentItem
            const menu = child(screen, "playlistMenu")
            tap(child(screen, "playlistRow_liked"), 40, 20, Qt.RightButton)
            tryVerify(() => menu.opened, 5000)
            verify(!child(menu, "menuDelete").visible)   // the default playlist cannot be deleted
            menu.close()
            tryVerify(() => !menu.visible, 5000)

            tap(child(screen, "playlistRow_B"), 40, 20, Qt.RightButton)
            tryVerify(() => menu.opened, 5000)
            verify(child(menu, "menuDelete").visible)
            tap(child(menu, "menuRename"))
            const dialog = child(screen, "renameDialog")
            tryVerify(() => shown(dialog), 5000)
            const field = child(dialog, "dialogTextField")
            compare(field.text, "通勤 B")
            typeText(field, "上班路上")
            tap(child(dialog, "dialogConfirmButton"))
            tryVerify(() => !dialog.visible, 5000)
            compare(TestHooks.playlistName("B"), "上班路上")
            tryCompare(child(child(screen, "playlistRow_B"), "playlistName"), "text", "上班路上", 5000)

            // Delete from the menu removes the row.
            tap(child(screen, "playlistRow_D"), 40, 20, Qt.RightButton)
            tryVerify(() => menu.opened, 5000)
            tap(child(menu, "menuDelete"))
            tryVerify(() => JSON.stringify(TestHooks.storedOrder()) === JSON.stringify(["A", "B", "C", "liked"]), 5000)
            compare(screen.vm.playlists.rowCount(), 4)
        }

        function test_createDialogConfirmAndCancel() {
            const stack = makeStack("empty")
            const screen = stack.currentItem
            const dialog = child(screen, "createDialog")
            tap(child(screen, "createButton"))
            tryVerify(() => shown(dialog), 5000)
            const field = child(dialog, "dialogTextField")
            verify(!child(dialog, "dialogConfirmButton").enabled)
            typeText(field, "放弃的名字")
            tap(child(dialog, "dialogCancelButton"))
            tryVerify(() => !dialog.visible, 5000)
            compare(TestHooks.playlistCount(), 1)

            tap(child(screen, "createButton"))
            tryVerify(() => shown(dialog), 5000)
            compare(field.text, "")
            typeText(field, "  雨天 ")
            keyClick(Qt.Key_Return)
            tryVerify(() => !dialog.visible, 5000)
            verify(TestHooks.playlistIdNamed("雨天") !== "")
            tryVerify(() => findChild(screen, "playlistRow_" + TestHooks.playlistIdNamed("雨天")) !== null, 5000)
        }

        function test_errorAlertAndSortMenu() {
            const stack = makeStack("four")
            const screen = stack.currentItem
            screen.vm.exportPlaylist("gone")
            const alert = child(screen, "errorAlert")
            tryVerify(() => shown(alert), 5000)
            compare(alert.title, "操作失败")
            compare(alert.message, "找不到该歌单")
            tap(child(alert, "errorAlertOk"))
            tryVerify(() => !alert.visible, 5000)

            const menu = child(screen, "sortMenu")
            tap(child(screen, "sortButton"))
            tryVerify(() => menu.opened, 5000)
            verify(child(menu, "sortEntry_0").checked)
            tap(child(menu, "sortEntry_1"))
            tryVerify(() => !menu.visible, 5000)
            compare(screen.vm.sortIndex, 1)
        }

        function test_detailModesAndSongDrag() {
            const stack = makeStack("four")
            stack.push(Qt.createComponent("qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml"), { playlistId: "C" })
            settle(stack, 2)
            const detail = stack.currentItem
            waitForRendering(detail)
            verify(child(detail, "playAllButton").visible)
            verify(child(child(detail, "songRow_s1"), "removeButton").visible)

            // Outside sort mode a drag moves nothing.
            dragFromTo(child(detail, "songRow_s1"), child(detail, "songRow_s3"))
            compare(TestHooks.songIds("C"), ["s1", "s2", "s3"])

            tap(child(detail, "sortModeButton"))
            compare(child(detail, "sortModeButton").text, "完成排序")
            verify(!child(detail, "selectModeButton").visible)
            verify(child(child(detail, "songRow_s1"), "dragHandle").visible)
            const rowS1 = child(detail, "songRow_s1")
            dragFromTo(rowS1, child(detail, "songRow_s3"))
            compare(TestHooks.songIds("C"), ["s2", "s3", "s1"])
            compare(child(detail, "songRow_s1"), rowS1)
            compare(detail.vm.draggingSongId, "")
            tap(child(detail, "songRow_s2"))   // a tap while sorting plays nothing
            compare(TestHooks.playedCount(), 0)
            tap(child(detail, "sortModeButton"))

            // Edit mode: select two, delete them with the confirmation.
            tap(child(detail, "selectModeButton"))
            compare(child(detail, "detailTitle").text, "已选 0 项")
            tap(child(detail, "songRow_s2"))
            tap(child(detail, "songRow_s3"))
            compare(child(detail, "deleteSelectedButton").text, "删除(2)")
            tap(child(detail, "deleteSelectedButton"))
            const confirm = child(detail, "batchDeleteDialog")
            tryVerify(() => shown(confirm), 5000)
            compare(confirm.message, "确定要删除选中的 2 首歌曲吗？")
            tap(child(confirm, "dialogCancelButton"))
            tryVerify(() => !confirm.visible, 5000)
            verify(detail.vm.isEditing)
            tap(child(detail, "deleteSelectedButton"))
            tryVerify(() => shown(confirm), 5000)
            tap(child(confirm, "dialogConfirmButton"))
            tryVerify(() => !confirm.visible, 5000)
            compare(TestHooks.songIds("C"), ["s1"])
            verify(!detail.vm.isEditing)

            // A tap plays from that song and opens the player.
            tap(child(detail, "songRow_s1"))
            compare(TestHooks.playedCount(), 1)
            verify(TestHooks.showFullPlayer())

            // Deleting the playlist returns to the tab.
            tap(child(detail, "deletePlaylistButton"))
            const del = child(detail, "deletePlaylistDialog")
            tryVerify(() => shown(del), 5000)
            tap(child(del, "dialogConfirmButton"))
            settle(stack, 1)
            compare(TestHooks.songIds("liked"), ["s1"])
        }

        // Tab from the page's first control, at most limit times, until focused(item) holds.
        function tabTo(focused, limit) {
            const window = top.Window.window
            for (let i = 0; i < limit && !(window.activeFocusItem && focused(window.activeFocusItem)); ++i)
                keyClick(Qt.Key_Tab)
            return window.activeFocusItem && focused(window.activeFocusItem) ? window.activeFocusItem : null
        }

        // A keyboard reaches the playlists and their songs: Return opens a playlist, Space plays.
        function test_rowsByKeyboard() {
            const stack = makeStack("four")
            const window = top.Window.window
            window.requestActivate()
            tryVerify(() => window.active, 20000)
            stack.currentItem.forceActiveFocus()
            const row = tabTo(item => item.objectName.startsWith("playlistRow_"), 30)
            verify(row, "Tab never reached a playlist")
            const id = row.objectName.substring("playlistRow_".length)
            keyClick(Qt.Key_Return)
            settle(stack, 2)
            const detail = stack.currentItem
            compare(detail.playlistId, id)

            stack.pop(null)
            settle(stack, 1)
            stack.push(Qt.createComponent("qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml"), { playlistId: "C" })
            settle(stack, 2)
            stack.currentItem.forceActiveFocus()
            const song = tabTo(item => item.objectName.startsWith("songRow_"), 30)
            verify(song, "Tab never reached a song")
            keyClick(Qt.Key_Space)
            compare(TestHooks.playedCount(), 1)
        }

        // Edit mode by keyboard alone: the keyboard stays on the header when 选择 or 取消 hides
        // the button it was on, and after a move (whose button goes with edit mode).
        function test_editModeKeepsTheKeyboard() {
            const stack = makeStack("four")
            const window = top.Window.window
            window.requestActivate()
            tryVerify(() => window.active, 20000)
            stack.push(Qt.createComponent("qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml"), { playlistId: "C" })
            settle(stack, 2)
            const detail = stack.currentItem
            detail.forceActiveFocus()
            const focusOn = name => tryVerify(() => window.activeFocusItem === child(detail, name), 5000,
                                              "the keyboard is not on " + name + " but on " + window.activeFocusItem)
            verify(tabTo(item => item.objectName === "selectModeButton", 30))
            keyClick(Qt.Key_Space)
            verify(detail.vm.isEditing)
            focusOn("selectAllButton")
            verify(tabTo(item => item.objectName === "cancelEditButton", 30))
            keyClick(Qt.Key_Space)
            verify(!detail.vm.isEditing)
            focusOn("selectModeButton")

            keyClick(Qt.Key_Space)
            focusOn("selectAllButton")
            verify(tabTo(item => item.objectName === "songRow_s2", 30))
            keyClick(Qt.Key_Space)
            compare(child(detail, "moveSelectedButton").text.length > 0, true)
            verify(tabTo(item => item.objectName === "moveSelectedButton", 30))
            keyClick(Qt.Key_Space)
            const dialog = child(detail, "moveDialog")
            tryVerify(() => shown(dialog), 5000)
            verify(tabTo(item => item.objectName === "moveTarget_A", 30))
            keyClick(Qt.Key_Space)
            tryVerify(() => !dialog.visible, 5000)
            compare(TestHooks.songIds("C"), ["s1", "s3"])
            verify(!detail.vm.isEditing)
            focusOn("selectModeButton")
        }

        // With every song of a long list selected, the header's buttons stay inside the screen
        // and the page keeps its width.
        function test_editHeaderFitsWithManySelected() {
            const stack = makeStack("many")
            stack.push(Qt.createComponent("qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml"), { playlistId: "M" })
            settle(stack, 2)
            const detail = stack.currentItem
            waitForRendering(detail)
            const width = detail.width
            tap(child(detail, "selectModeButton"))
            tap(child(detail, "selectAllButton"))
            compare(child(detail, "selectAllButton").text, "取消全选")
            compare(child(detail, "deleteSelectedButton").text, "删除(1234)")
            waitForRendering(detail)
            for (const name of ["cancelEditButton", "moveSelectedButton", "deleteSelectedButton", "selectAllButton"]) {
                const button = child(detail, name)
                const right = button.mapToItem(detail, button.width, 0).x
                verify(right <= detail.width, name + " ends at " + right + " of " + detail.width)
                verify(button.mapToItem(detail, 0, 0).x >= 0, name + " starts left of the screen")
            }
            compare(detail.width, width)
            tap(child(detail, "cancelEditButton"))
        }

        // In the narrowest window the edit header's title gives way by eliding, never by
        // vanishing, and the buttons stay inside.
        function test_editTitleElidesInTheNarrowestWindow() {
            const stack = makeStack("many")
            stack.anchors.fill = undefined
            stack.width = 360
            stack.height = 640
            stack.push(Qt.createComponent("qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml"), { playlistId: "M" })
            settle(stack, 2)
            const detail = stack.currentItem
            tap(child(detail, "selectModeButton"))
            for (const id of ["m0", "m1", "m2"])
                tap(child(detail, "songRow_" + id))
            waitForRendering(detail)
            const title = child(detail, "detailTitle")
            compare(title.text, "已选 3 项")
            // The destructive labels take the look's readable red.
            compare(child(detail, "deleteSelectedButton").tint, Theme.systemRed)
            verify(title.visible)
            verify(title.width >= 40, "the title is " + title.width + " px wide")
            verify(title.truncated || title.width >= title.implicitWidth)
            for (const name of ["cancelEditButton", "moveSelectedButton", "deleteSelectedButton", "selectAllButton"]) {
                const button = child(detail, name)
                verify(button.mapToItem(detail, button.width, 0).x <= detail.width + 0.5, name)
                verify(button.mapToItem(detail, 0, 0).x >= -0.5, name)
            }
            tap(child(detail, "cancelEditButton"))
        }

        // Export through the row's menu button and the real save dialog. Qt's own dialog answers
        // a save in a chosen folder with no file of its own: the playlist's name is used there.
        function test_exportThroughTheSaveDialog() {
            TestHooks.seed("four")
            const stack = createTemporaryObject(pickerStackComponent, top)
            tryVerify(() => stack.currentItem !== null, 10000)
            const screen = stack.currentItem
            waitForRendering(screen)
            tryVerify(() => findChild(screen, "playlistRow_C") !== null, 5000)
            tap(child(child(screen, "playlistRow_C"), "playlistMenuButton"))
            const menu = child(screen, "playlistMenu")
            tryVerify(() => menu.opened, 5000)
            tap(child(menu, "menuExport"))
            const dialog = child(screen, "exportDialog")
            tryVerify(() => dialog.visible, 10000)
            compare(screen.vm.activeSheet, FavoritesViewModel.ExportPlaylists)
            // It starts in a folder that exists.
            verify(TestHooks.exists(dialog.currentFolder), dialog.currentFolder)
            const exported = screen.vm.exportFilePath
            const name = exported.substring(exported.lastIndexOf("/") + 1)
            dialog.currentFolder = TestHooks.tempUrl("").toString().replace(/\/$/, "")
            dialog.accept()
            tryVerify(() => screen.vm.activeSheet === FavoritesViewModel.None || screen.vm.showErrorAlert, 30000)
            verify(!screen.vm.showErrorAlert, screen.vm.errorAlertMessage)
            verify(TestHooks.exists(TestHooks.tempUrl(name)), name)
        }

        // Import through the header's button and the real open dialog: one playlist file.
        function test_importThroughTheOpenDialog() {
            TestHooks.seed("empty")
            const stack = createTemporaryObject(pickerStackComponent, top)
            tryVerify(() => stack.currentItem !== null, 10000)
            const screen = stack.currentItem
            waitForRendering(screen)
            tap(child(screen, "importButton"))
            tryVerify(() => FileDialogs.isShown(), 30000)
            compare(FileDialogs.mode(), "open one")
            const fixture = TestHooks.fixtureUrl("night_run.lxmc").toString()
            const folder = fixture.substring(0, fixture.lastIndexOf("/"))
            let picked = false
            tryVerify(() => picked = picked || FileDialogs.pick(folder, ["night_run.lxmc"]), 30000)
            tryCompare(screen.vm, "activeSheet", FavoritesViewModel.None, 30000)
            verify(!screen.vm.showErrorAlert, screen.vm.errorAlertMessage)
            verify(TestHooks.playlistIdNamed("夜跑 Running") !== "")
        }

        function test_missingAndEmptyPlaylists() {
            const stack = makeStack("four")
            stack.push(Qt.createComponent("qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml"), { playlistId: "gone" })
            settle(stack, 2)
            const missing = stack.currentItem
            verify(child(missing, "notFoundText").visible)
            compare(child(missing, "notFoundText").text, "歌单不存在")
            compare(child(missing, "detailTitle").text, "歌单")
            verify(!child(missing, "playAllButton").visible)
            tap(child(missing, "backButton"))
            settle(stack, 1)

            stack.push(Qt.createComponent("qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml"), { playlistId: "liked" })
            settle(stack, 2)
            const empty = stack.currentItem
            verify(child(empty, "emptyState").visible)
            verify(!child(empty, "deletePlaylistButton").visible)
            verify(!child(empty, "sortModeButton").visible)
        }

        function test_roundTrip() {
            const stack = makeStack("empty")
            const screen = stack.currentItem
            tap(child(screen, "importButton"))
            compare(screen.vm.activeSheet, FavoritesViewModel.ImportPlaylists)
            screen.vm.importPicked(TestHooks.fixtureUrl("night_run.lxmc"))
            tryCompare(screen.vm, "activeSheet", FavoritesViewModel.None, 30000)
            const id = TestHooks.playlistIdNamed("夜跑 Running")
            verify(id !== "")
            tryVerify(() => findChild(screen, "playlistRow_" + id) !== null, 5000)
            compare(child(child(screen, "playlistRow_" + id), "playlistCount").text, "3 首歌曲")

            // Its songs.
            tap(child(screen, "playlistRow_" + id))
            settle(stack, 2)
            const detail = stack.currentItem
            waitForRendering(detail)
            const names = []
            for (const songId of TestHooks.songIds(id))
                names.push(child(child(detail, "songRow_" + songId), "songName").text)
            compare(names, ["晴天", "稻香", "一路向北"])
            tap(child(detail, "backButton"))
            settle(stack, 1)

            // Export through the row's menu, save, and import the saved file again.
            const menu = child(screen, "playlistMenu")
            tap(child(screen, "playlistRow_" + id), 40, 20, Qt.RightButton)
            tryVerify(() => menu.opened, 5000)
            tap(child(menu, "menuExport"))
            tryCompare(screen.vm, "activeSheet", FavoritesViewModel.ExportPlaylists, 5000)
            const temp = screen.vm.exportFilePath
            const saved = TestHooks.tempUrl("导出的歌单.lxmc")
            screen.vm.exportSaveTo(saved)
            tryCompare(screen.vm, "activeSheet", FavoritesViewModel.None, 30000)
            verify(TestHooks.exists(saved))
            verify(!TestHooks.exists("file://" + temp))

            screen.vm.beginImport()
            screen.vm.importPicked(saved)
            tryCompare(screen.vm, "activeSheet", FavoritesViewModel.None, 30000)
            verify(!screen.vm.showErrorAlert)
            const again = TestHooks.playlistIdNamed("夜跑 Running (1)")
            verify(again !== "")
            tryVerify(() => findChild(screen, "playlistRow_" + again) !== null, 5000)
            compare(TestHooks.songIds(again).length, 3)
        }
    }
}
