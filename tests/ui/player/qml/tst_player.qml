import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Tavrin.Shell
import Tavrin.Player
import Tavrin.Test

TestCase {
    id: testCase
    name: "Player"
    when: windowShown
    width: 400
    height: 800

    Window { id: stage; width: 400; height: 800; visible: true }
    Component { id: screenComponent; PlayerScreen { width: 400; height: 800 } }
    // The player as the app shows it in its sheet, a drawer from the bottom that a drag closes.
    Component {
        id: sheetComponent
        Drawer {
            edge: Qt.BottomEdge
            width: 400
            height: 760
            interactive: opened && !sheetScreen.holdsPointer
            PlayerScreen { id: sheetScreen; anchors.fill: parent }
        }
    }

    function initTestCase() {
        Theme.animationDuration = 0
    }

    function makeScreen() {
        const screen = createTemporaryObject(screenComponent, stage.contentItem)
        verify(screen)
        return screen
    }

    function names(n) {
        const list = []
        for (let i = 0; i < n; ++i)
            list.push("歌曲" + i)
        return list
    }

    function test_1_moreActionsWithoutTrack() {
        TestHooks.openFullPlayer()
        const screen = makeScreen()
        mouseClick(findChild(screen, "moreButton"))
        const sheet = findChild(screen, "moreActionsSheet")
        tryVerify(() => sheet.opened, 20000)
        verify(findChild(sheet.contentItem, "noTrackText").visible)
        verify(!findChild(sheet.contentItem, "shareAction").visible)
        compare(findChild(screen, "titleText").text, "未知歌曲")
        compare(findChild(screen, "artistText").text, "未知歌手")
        mouseClick(findChild(sheet.contentItem, "sheetCloseButton"))
        tryVerify(() => !sheet.visible, 20000)
        compare(screen.viewModel.activeSheet, PlayerViewModel.None)
    }

    function test_2_moreActionsWithTrackShares() {
        TestHooks.startQueue(names(3), "歌手")
        TestHooks.openFullPlayer()
        const screen = makeScreen()
        mouseClick(findChild(screen, "moreButton"))
        const sheet = findChild(screen, "moreActionsSheet")
        tryVerify(() => sheet.opened, 20000)
        verify(!findChild(sheet.contentItem, "noTrackText").visible)
        compare(findChild(sheet.contentItem, "moreTitle").text, "歌曲0")
        compare(findChild(sheet.contentItem, "sleepAction").text, "睡眠定时")
        mouseClick(findChild(sheet.contentItem, "shareAction"))
        tryVerify(() => !sheet.visible, 20000)
        TestHooks.advanceMs(50)
        const share = findChild(screen, "shareDialog")
        tryVerify(() => share.presented, 20000)
        verify(findChild(share, "shareText").text.indexOf("歌曲0 - 歌手") > 0)
        mouseClick(findChild(share, "shareCopyButton"))
        tryVerify(() => !share.presented, 20000)
        compare(TestHooks.toastMessage(), "已复制到剪贴板")
        verify(!findChild(screen, "toastText"), "the screen shows no toast of its own")
    }

    function test_3_seekBarSeeksOnceOnRelease_data() {
        return [
            { tag: "middle", to: 0.5, seek: "seek 100" },
            { tag: "past the right end", to: 1.3, seek: "seek 200" },
            { tag: "past the left end", to: -0.4, seek: "seek 0" },
        ]
    }

    function test_3_seekBarSeeksOnceOnRelease(data) {
        TestHooks.startQueue(names(2), "歌手")
        const screen = makeScreen()
        const area = findChild(screen, "seekArea")
        tryVerify(() => area.width > 100, 20000)
        TestHooks.clearEngineCalls()
        const y = area.height / 2
        mousePress(area, area.width * 0.2, y)
        for (let i = 1; i <= 5; ++i)
            mouseMove(area, area.width * (0.2 + (data.to - 0.2) * i / 5), y)
        compare(TestHooks.engineCalls().filter(c => c.startsWith("seek")).length, 0)
        mouseRelease(area, area.width * data.to, y)
        compare(TestHooks.engineCalls().filter(c => c.startsWith("seek")), [data.seek])
    }

    // In a drawer that closes by dragging, a press on the bar that turns into a downward drag
    // stays the bar's: it seeks to the x of the release, and the bar follows playback again once
    // the drag is over.
    function test_3_seekBarFollowsPlaybackAfterASheetDrag() {
        TestHooks.startQueue(names(2), "歌手")
        TestHooks.openFullPlayer()
        const sheet = createTemporaryObject(sheetComponent, stage.contentItem)
        verify(sheet)
        sheet.open()
        tryVerify(() => sheet.opened, 20000)
        const screen = sheet.contentItem.children[0]
        // The same queue again may have toggled the song of an earlier test to pause.
        if (!screen.viewModel.isPlaying)
            screen.viewModel.togglePlay()
        tryVerify(() => screen.viewModel.isPlaying, 20000)
        const area = findChild(screen, "seekArea")
        tryVerify(() => area.width > 100, 20000)
        waitForRendering(screen)
        TestHooks.clearEngineCalls()
        const x = area.width * 0.2
        const y = area.height / 2
        mousePress(area, x, y)
        for (let i = 1; i <= 15; ++i)
            mouseMove(area, x + i, y + 15 * i)
        mouseRelease(area, x + 15, y + 225)
        compare(sheet.position, 1)
        const seeks = TestHooks.engineCalls().filter(c => c.startsWith("seek"))
        compare(seeks.length, 1)
        fuzzyCompare(Number(seeks[0].split(" ")[1]), (x + 15) / area.width * 200, 0.5)
        TestHooks.finishSeek()
        TestHooks.advanceMs(200)
        tryVerify(() => !screen.viewModel.isDragging, 20000)
        TestHooks.playAt(150)
        const knob = findChild(screen, "seekKnob")
        const bar = findChild(screen, "seekBar")
        tryVerify(() => Math.abs(knob.x + knob.width / 2 - bar.width * 0.75) < 2, 20000,
                  "knob at " + knob.x + " of " + bar.width)
    }

    // The disc turns only while playing; paused, its animation is paused (no frames) and the
    // angle holds.
    // Nobody sees a hidden or minimised window: the disc asks for no frames then, and turns on
    // from its angle once the window is back.
    function test_3_discStopsWhileWindowUnseen_data() {
        return [ { tag: "hidden", hide: () => stage.hide() },
                 { tag: "minimised", hide: () => stage.showMinimized() } ]
    }
    function test_3_discStopsWhileWindowUnseen(data) {
        Theme.animationDuration = 250
        try {
            TestHooks.startQueue(names(2), "歌手")
            const screen = makeScreen()
            const turning = findChild(screen, "playerCover").turningTimer
            if (!screen.viewModel.isPlaying)
                screen.viewModel.togglePlay()
            tryVerify(() => screen.viewModel.isPlaying, 20000)
            tryVerify(() => turning.running, 20000)
            data.hide()
            tryVerify(() => !turning.running, 20000)
            verify(screen.viewModel.isPlaying)
            stage.showNormal()
            tryVerify(() => turning.running, 20000)
        } finally {
            stage.showNormal()
            Theme.animationDuration = 0
        }
    }

    function test_3_discStopsWhilePaused() {
        Theme.animationDuration = 250
        try {
            TestHooks.startQueue(names(2), "歌手")
            const screen = makeScreen()
            const turning = findChild(screen, "playerCover").turningTimer
            verify(turning)
            // The same queue again may have toggled the song of an earlier test to pause.
            if (!screen.viewModel.isPlaying)
                screen.viewModel.togglePlay()
            tryVerify(() => screen.viewModel.isPlaying, 20000)
            verify(turning.running)
            const disc = findChild(screen, "coverDisc")
            const before = disc.rotation
            tryVerify(() => disc.rotation !== before, 20000)
            screen.viewModel.togglePlay()
            tryVerify(() => !screen.viewModel.isPlaying, 20000)
            verify(!turning.running)
            const angle = disc.rotation
            waitForRendering(screen)
            compare(disc.rotation, angle)
            screen.viewModel.togglePlay()
            tryVerify(() => screen.viewModel.isPlaying, 20000)
            verify(turning.running)
        } finally {
            Theme.animationDuration = 0
        }
    }

    function test_4_closeDrag_data() {
        return [
            { tag: "short of the threshold", dy: 100, closes: false },
            { tag: "upwards", dy: -200, closes: false },
            { tag: "past the threshold", dy: 170, closes: true },
        ]
    }

    function test_4_closeDrag(data) {
        TestHooks.startQueue(names(2), "歌手")
        TestHooks.openFullPlayer()
        const screen = makeScreen()
        const handle = findChild(screen, "grabHandle")
        tryVerify(() => handle.width > 0, 20000)
        const start = handle.mapToItem(screen, handle.width / 2, handle.height / 2)
        const y0 = data.dy < 0 ? start.y + 300 : start.y
        mousePress(screen, start.x, y0)
        for (let i = 1; i <= 10; ++i)
            mouseMove(screen, start.x + i, y0 + data.dy * i / 10)
        mouseRelease(screen, start.x + 10, y0 + data.dy)
        compare(TestHooks.showFullPlayer, !data.closes, "pressed at " + y0 + " on " + screen.childAt(start.x, y0))
    }

    function test_5_pagerReturnsToCoverOnNewTrack() {
        TestHooks.startQueue(names(3), "歌手")
        const screen = makeScreen()
        const pager = findChild(screen, "pager")
        pager.currentIndex = 1
        compare(pager.currentIndex, 1)
        mouseClick(findChild(screen, "nextButton"))
        tryCompare(pager, "currentIndex", 0, 20000)
        compare(TestHooks.currentTrackName(), "歌曲1")
    }

    function test_6_cursorCentresTheLine() {
        TestHooks.startQueue(names(2), "歌手")
        const lines = []
        for (let i = 0; i < 20; ++i)
            lines.push("第" + i + "行歌词")
        TestHooks.setLyricLines(lines)   // line i at 5 × i seconds
        const screen = makeScreen()
        const pager = findChild(screen, "pager")
        pager.currentIndex = 1
        const list = findChild(screen, "lyricView")
        tryVerify(() => list.visible && list.height > 0, 20000)

        TestHooks.playAt(51)   // the cursor moves to line 10
        function rowOf(index) {
            const children = list.contentItem.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].index === index)
                    return children[i]
            }
            return null
        }
        tryVerify(() => rowOf(10) !== null, 20000)
        const row = rowOf(10)
        verify(row.isCurrent)
        const centre = () => row.mapToItem(list, 0, row.height / 2).y
        // Within the row's own height of the centre; unscrolled it would sit hundreds of pixels lower.
        tryVerify(() => Math.abs(centre() - list.height / 2) < row.height, 20000,
                  "row centre " + centre() + " list centre " + list.height / 2)
    }

    function test_6b_tapOnLineSeeks() {
        TestHooks.startQueue(names(2), "歌手")
        const lines = []
        for (let i = 0; i < 20; ++i)
            lines.push("第" + i + "行歌词")
        TestHooks.setLyricLines(lines)   // line i at 5 × i seconds
        const screen = makeScreen()
        const pager = findChild(screen, "pager")
        pager.currentIndex = 1
        const lyricPage = findChild(screen, "lyricList")
        // Clicks reach the page once it has slid into place.
        tryVerify(() => Math.abs(lyricPage.mapToItem(screen, 0, 0).x) < 1, 20000)
        const list = findChild(screen, "lyricView")
        TestHooks.playAt(11)   // line 2 is sung
        function rowOf(index) {
            const children = list.contentItem.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].index === index)
                    return children[i]
            }
            return null
        }
        tryVerify(() => rowOf(4) !== null && rowOf(4).visible, 20000)
        TestHooks.clearEngineCalls()
        mouseClick(rowOf(4))
        tryVerify(() => TestHooks.engineCalls().filter(c => c.startsWith("seek")).length > 0, 20000)
        compare(TestHooks.engineCalls().filter(c => c.startsWith("seek")), ["seek 20"])
    }

    function test_7_queueRowPlays() {
        TestHooks.startQueue(names(5), "歌手")
        const screen = makeScreen()
        mouseClick(findChild(screen, "queueButton"))
        const sheet = findChild(screen, "queueSheet")
        tryVerify(() => sheet.opened, 20000)
        compare(findChild(sheet.contentItem, "queueHeading").text, "播放列表 (5)")
        tryVerify(() => findChild(sheet.contentItem, "queueRow3") !== null, 20000)
        const row = findChild(sheet.contentItem, "queueRow3")
        compare(findChild(row, "queueNumber").text, "4")
        mouseClick(row)
        compare(TestHooks.currentTrackName(), "歌曲3")
        compare(TestHooks.currentIndex(), 3)
        tryVerify(() => !sheet.visible, 20000)
    }

    function test_8_sleepPresetStartsTimerAndWheelsPersist() {
        TestHooks.startQueue(names(2), "歌手")
        TestHooks.openFullPlayer()
        const screen = makeScreen()
        mouseClick(findChild(screen, "moreButton"))
        const more = findChild(screen, "moreActionsSheet")
        tryVerify(() => more.opened, 20000)
        mouseClick(findChild(more.contentItem, "sleepAction"))
        TestHooks.advanceMs(50)
        const sheet = findChild(screen, "sleepTimerSheet")
        tryVerify(() => sheet.opened, 20000)
        tryVerify(() => !more.visible, 20000)

        const minutes = findChild(sheet.contentItem, "minutesWheel")
        const seconds = findChild(sheet.contentItem, "secondsWheel")
        compare(minutes.currentIndex, 30)
        minutes.currentIndex = 45
        seconds.currentIndex = 9
        compare(TestHooks.storedInteger("sleepTimerCustomMinutes"), 45)
        compare(TestHooks.storedInteger("sleepTimerCustomSeconds"), 9)
        compare(findChild(sheet.contentItem, "setCustomButton").text, "设置定时 (45分9秒)")

        const preset = findChild(sheet.contentItem, "preset900")
        mouseClick(preset)
        compare(TestHooks.sleepRemaining(), 900)
        tryVerify(() => !sheet.visible, 20000)
        TestHooks.cancelSleepTimer()
    }

    // Over a wheel the mouse wheel turns the wheel a notch at a time, not the sheet around it.
    function test_8_sleepWheelsFollowTheMouseWheel_data() {
        return [
            { tag: "minutes, down a notch", wheel: "minutesWheel", delta: -120, from: 30, to: 31 },
            { tag: "minutes, up two notches", wheel: "minutesWheel", delta: 240, from: 30, to: 28 },
            { tag: "seconds, up past zero", wheel: "secondsWheel", delta: 120, from: 0, to: 59 },
        ]
    }

    function test_8_sleepWheelsFollowTheMouseWheel(data) {
        TestHooks.startQueue(names(2), "歌手")
        const screen = makeScreen()
        screen.viewModel.openSheet(PlayerViewModel.SleepTimer)
        const sheet = findChild(screen, "sleepTimerSheet")
        tryVerify(() => sheet.opened, 20000)
        const wheel = findChild(sheet.contentItem, data.wheel)
        wheel.currentIndex = data.from
        const scroller = findChild(sheet.contentItem, "sleepTimerScroller")
        const before = scroller.contentY
        waitForRendering(wheel)
        mouseWheel(wheel, wheel.width / 2, wheel.height / 2, 0, data.delta)
        tryCompare(wheel, "currentIndex", data.to, 20000)
        compare(scroller.contentY, before)
        mouseClick(findChild(sheet.contentItem, "sheetCloseButton"))
        tryVerify(() => !sheet.visible, 20000)
    }

    function test_9_scriptLibrarySheetClosesWithDone() {
        TestHooks.openFullPlayer()
        const screen = makeScreen()
        screen.viewModel.openSheet(PlayerViewModel.SourceManager)
        const sheet = findChild(screen, "sourceManagerSheet")
        tryVerify(() => sheet.opened, 20000)
        const done = findChild(sheet.contentItem, "sourceManagerDoneButton")
        compare(done.text, "完成")
        mouseClick(done)
        tryVerify(() => !sheet.visible, 20000)
        compare(screen.viewModel.activeSheet, PlayerViewModel.None)
    }

    // A screen reader's press acts as a click on the badge row and names what it shows.
    function test_9a_screenReaderPressesTitleBadges() {
        TestHooks.startQueue(names(2), "歌手")
        TestHooks.setQuality("320k")
        const screen = makeScreen()
        // A screen reader that comes after the controls were made.
        TestHooks.activateAccessibility()
        const badge = findChild(screen, "qualityBadge")
        tryVerify(() => badge.visible, 20000)
        compare(TestHooks.accessibleName(badge), "音质: 高音质 320k")
        const menu = findChild(screen, "qualityMenu")
        verify(TestHooks.accessibleAction(badge, "Press"))
        tryVerify(() => menu.opened, 20000)
        // Only the row of the quality playing is heard as checked.
        const rows = screen.viewModel.qualityRows
        verify(rows.length > 2)
        let checked = 0
        for (let i = 0; i < rows.length; ++i) {
            const row = findChild(menu.contentItem, "qualityRow" + i)
            compare(TestHooks.accessibleChecked(row), rows[i].playing, rows[i].label)
            if (rows[i].playing)
                ++checked
        }
        compare(checked, 1)
        const flac = findChild(menu.contentItem, "qualityRow2")
        verify(TestHooks.accessibleAction(flac, "Press"))
        tryVerify(() => !menu.visible, 20000)
        compare(TestHooks.storedString("preferredAudioQuality"), "flac")

        const rate = findChild(screen, "rateButton")
        const before = rate.Accessible.name
        verify(TestHooks.accessibleAction(rate, "Press"))
        verify(rate.Accessible.name !== before)

        // The play mode button says which mode is on, and a press moves to the next one.
        const mode = findChild(screen, "playModeButton")
        const modes = ["顺序播放", "列表循环", "单曲循环", "随机播放"]
        const first = modes.indexOf(mode.Accessible.description)
        verify(first >= 0, mode.Accessible.description)
        compare(TestHooks.accessibleName(mode), "播放模式：" + modes[first])
        verify(TestHooks.accessibleAction(mode, "Press"))
        compare(mode.Accessible.description, modes[(first + 1) % 4])
    }

    function test_9b_screenReaderPlaysQueueRow() {
        TestHooks.startQueue(names(5), "歌手")
        const screen = makeScreen()
        verify(TestHooks.accessibleAction(findChild(screen, "queueButton"), "Press"))
        const sheet = findChild(screen, "queueSheet")
        tryVerify(() => sheet.opened, 20000)
        tryVerify(() => findChild(sheet.contentItem, "queueRow2") !== null, 20000)
        const row = findChild(sheet.contentItem, "queueRow2")
        compare(TestHooks.accessibleName(row), "歌曲2")
        verify(TestHooks.accessibleAction(row, "Press"))
        compare(TestHooks.currentIndex(), 2)
        tryVerify(() => !sheet.visible, 20000)
    }

    // The more-actions rows, a preset, a wheel and the cancel button, by press actions.
    function test_9c_screenReaderSetsSleepTimer() {
        TestHooks.startQueue(names(2), "歌手")
        TestHooks.openFullPlayer()
        const screen = makeScreen()
        verify(TestHooks.accessibleAction(findChild(screen, "moreButton"), "Press"))
        const more = findChild(screen, "moreActionsSheet")
        tryVerify(() => more.opened, 20000)
        verify(TestHooks.accessibleAction(findChild(more.contentItem, "sleepAction"), "Press"))
        TestHooks.advanceMs(50)
        const sheet = findChild(screen, "sleepTimerSheet")
        tryVerify(() => sheet.opened, 20000)

        const minutes = findChild(sheet.contentItem, "minutesWheel")
        const start = minutes.currentIndex
        verify(TestHooks.accessibleAction(minutes, "Increase"))
        compare(minutes.currentIndex, start + 1)
        compare(TestHooks.storedInteger("sleepTimerCustomMinutes"), start + 1)
        const seconds = findChild(sheet.contentItem, "secondsWheel")
        seconds.currentIndex = 0
        verify(TestHooks.accessibleAction(seconds, "Decrease"))
        compare(seconds.currentIndex, 59)   // wraps round

        const preset = findChild(sheet.contentItem, "preset300")
        verify(TestHooks.accessibleAction(preset, "Press"))
        compare(TestHooks.sleepRemaining(), 300)
        tryVerify(() => !sheet.visible, 20000)

        // With a timer running, its cancel button takes a press too.
        verify(TestHooks.accessibleAction(findChild(screen, "moreButton"), "Press"))
        tryVerify(() => more.opened, 20000)
        verify(TestHooks.accessibleAction(findChild(more.contentItem, "sleepAction"), "Press"))
        TestHooks.advanceMs(50)
        tryVerify(() => sheet.opened, 20000)
        verify(TestHooks.accessibleAction(findChild(sheet.contentItem, "cancelTimerButton"), "Press"))
        tryVerify(() => TestHooks.sleepRemaining() < 0, 20000)
        verify(TestHooks.accessibleAction(findChild(sheet.contentItem, "sheetCloseButton"), "Press"))
        tryVerify(() => !sheet.visible, 20000)
    }
}
