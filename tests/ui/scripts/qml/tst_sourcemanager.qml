import QtQuick
import QtTest
import Tavrin.Shell
import Tavrin.Scripts
import Tavrin.Test

Item {
    id: top
    width: 430
    height: 932

    Component {
        id: screenComponent
        SourceManagerScreen { anchors.fill: parent }
    }

    Component {
        id: stackComponent
        TabStack { anchors.fill: parent; initialItem: Component { SettingsPlaceholder {} } }
    }

    TestCase {
        name: "SourceManagerScreen"
        when: windowShown

        function makeScreen(stored) {
            TestHooks.prepare(stored)
            const screen = createTemporaryObject(screenComponent, top)
            verify(screen)
            waitForRendering(screen)
            return screen
        }
        function child(screen, name) {
            const item = findChild(screen, name)
            verify(item, "no item named " + name)
            return item
        }
        function card(screen, name) {
            return findChild(screen, "scriptCard_" + name)
        }
        function shown(item) {
            return item.visible && item.opacity > 0.99
        }

        function test_emptyLibrary() {
            const screen = makeScreen([])
            verify(child(screen, "emptyState").visible)
            compare(child(screen, "screenTitle").text, "自定义源管理")
            compare(child(screen, "urlImportButton").enabled, false)
        }

        function test_importByAddressConfirmsThenShowsCard() {
            const screen = makeScreen([])
            const field = child(screen, "addressField")
            mouseClick(field)
            const address = "https://example.com/s.js"
            for (let i = 0; i < address.length; ++i)
                keyClick(address[i])
            const button = child(screen, "urlImportButton")
            verify(button.enabled)
            mouseClick(button)
            const dialog = child(screen, "importConfirmDialog")
            tryVerify(() => shown(dialog), 10000)
            compare(child(dialog.contentItem, "confirm_name").text, "网络源")
            compare(child(dialog.contentItem, "confirm_version").text, "2.1")
            compare(child(dialog.contentItem, "confirm_sources").text, "2")
            compare(child(dialog.contentItem, "confirm_origin").text, "example.com")
            compare(child(dialog.contentItem, "confirm_digest").text.length, 16)
            compare(TestHooks.loadCount(), 0)
            verify(!card(screen, "网络源"))
            mouseClick(child(dialog, "importConfirmButton"))
            tryVerify(() => card(screen, "网络源") !== null, 10000)
            tryVerify(() => !dialog.visible, 10000)
            verify(!child(screen, "emptyState").visible)
            compare(field.text, "")
            compare(TestHooks.lastLoad(), "网络源")
            verify(child(card(screen, "网络源"), "scriptInUse").visible)
        }

        // The local-file import through the real open dialog: five scripts at once, confirmed
        // together in one dialog that lists each.
        function test_importFilesThroughTheOpenDialog() {
            const screen = makeScreen([])
            const script = (name, version) => "/**\n * @name " + name + "\n * @version " + version + "\n */\nconst sources = 'kw:'\nlx.on('request', function () {})\n"
            const files = ["一.js", "二.js", "三.js", "四.js", "五.js"]
            let folder = ""
            for (let i = 0; i < files.length; ++i)
                folder = FileDialogs.writeTemp(files[i], script("文件源" + (i + 1), (i + 1) + ".0"))
            verify(folder.toString().length > 0)
            mouseClick(child(screen, "fileImportButton"))
            tryVerify(() => FileDialogs.isShown(), 30000)
            compare(FileDialogs.mode(), "open many")
            let picked = false
            tryVerify(() => picked = picked || FileDialogs.pick(folder, files), 30000)
            const dialog = child(screen, "importConfirmDialog")
            tryVerify(() => shown(dialog), 10000)
            compare(dialog.title, "导入 5 个脚本？")
            const list = child(dialog.contentItem, "confirmItems")
            verify(list.visible)
            compare(list.count, 5)
            const listed = []
            for (let i = 0; i < 5; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                const entry = child(list, "confirmItem_" + i)
                verify(entry)
                listed.push(child(entry, "confirmItem_name").text + " " + child(entry, "confirmItem_details").text)
                compare(child(entry, "confirmItem_digest").text.length, "SHA-256 ".length + 16)
            }
            listed.sort()
            compare(listed, [1, 2, 3, 4, 5].map(n => "文件源" + n + " 版本 " + n + ".0 · 音源数 1 · 文件 " + files[n - 1]).sort())
            compare(TestHooks.loadCount(), 0)
            list.positionViewAtBeginning()
            grabImage(dialog.contentItem).save("scripts-import-five.png")
            mouseClick(child(dialog, "importConfirmButton"))
            tryVerify(() => !dialog.visible, 10000)
            for (let i = 1; i <= 5; ++i)
                tryVerify(() => card(screen, "文件源" + i) !== null, 10000)
            compare(TestHooks.loadCount(), 1)
        }

        function test_cardDetails() {
            const screen = makeScreen(["甲|未知|tx: kw:+", "乙|3.0|-"])
            const first = card(screen, "甲")
            compare(child(first, "scriptVersion").text, "v未知")
            compare(child(first, "scriptSourceCount").text, "2 个音源")
            verify(child(first, "scriptInUse").visible)
            const second = card(screen, "乙")
            verify(!child(second, "scriptSourceCount").visible)
            verify(!child(second, "scriptInUse").visible)
        }

        function test_tapTogglesInUse() {
            const screen = makeScreen(["A+", "B-"])
            mouseClick(child(card(screen, "B"), "scriptToggle"))
            tryVerify(() => child(card(screen, "B"), "scriptInUse").visible)
            verify(!child(card(screen, "A"), "scriptInUse").visible)
            compare(TestHooks.lastLoad(), "B")
            mouseClick(child(card(screen, "B"), "scriptToggle"))
            tryVerify(() => !child(card(screen, "B"), "scriptInUse").visible)
            compare(TestHooks.lastLoad(), "")
        }

        function test_localNetworkSwitch() {
            const screen = makeScreen(["A+", "B-"])
            const sw = child(card(screen, "B"), "localNetworkSwitch")
            verify(!sw.checked)
            verify(!child(card(screen, "A"), "localNetworkSwitch").checked)
            mouseClick(sw)
            tryCompare(sw, "checked", true)
            compare(TestHooks.storedLocalAccess(), ["ID-B"])
            verify(!child(card(screen, "A"), "localNetworkSwitch").checked)
            mouseClick(sw)
            tryCompare(sw, "checked", false)
            compare(TestHooks.storedLocalAccess(), [])
        }

        function test_rename() {
            const screen = makeScreen(["A+", "B-"])
            mouseClick(child(card(screen, "B"), "renameButton"))
            const dialog = child(screen, "renameDialog")
            tryVerify(() => shown(dialog), 10000)
            compare(dialog.message, "原名称：B")
            const field = child(dialog, "dialogTextField")
            compare(field.text, "B")
            const save = child(dialog, "dialogConfirmButton")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Space)
            compare(field.text, " ")
            verify(!save.enabled)
            field.text = "A"
            verify(save.enabled)
            mouseClick(save)
            tryVerify(() => card(screen, "A (2)") !== null, 10000)
            tryVerify(() => !dialog.visible, 10000)
            compare(TestHooks.loadCount(), 0)
            // It opens again after closing itself.
            mouseClick(child(card(screen, "A"), "renameButton"))
            tryVerify(() => shown(dialog), 10000)
            mouseClick(child(dialog, "dialogCancelButton"))
            tryVerify(() => !dialog.visible, 10000)
            verify(card(screen, "A") !== null)
        }

        function test_deleteAsksFirst() {
            const screen = makeScreen(["A+", "B-"])
            const dialog = child(screen, "deleteDialog")
            mouseClick(child(card(screen, "A"), "deleteButton"))
            tryVerify(() => shown(dialog), 10000)
            verify(card(screen, "A") !== null)
            mouseClick(child(dialog, "dialogConfirmButton"))
            tryVerify(() => card(screen, "A") === null)
            verify(card(screen, "B") !== null)
            compare(TestHooks.lastLoad(), "")
        }

        function test_autoSwitch() {
            const screen = makeScreen(["A+", "B-", "C-"])
            const toggle = child(screen, "autoSwitch")
            verify(!toggle.checked)
            mouseClick(toggle)
            verify(toggle.checked)
            verify(TestHooks.storedAutoSwitch())
            compare(TestHooks.loadCount(), 0)
            mouseClick(child(card(screen, "C"), "scriptToggle"))
            tryVerify(() => child(card(screen, "C"), "scriptInUse").visible)
            verify(child(card(screen, "A"), "scriptInUse").visible)
            compare(TestHooks.lastLoad(), "A,C")
            mouseClick(toggle)
            verify(!toggle.checked)
            tryVerify(() => !child(card(screen, "C"), "scriptInUse").visible)
            compare(TestHooks.lastLoad(), "A")
        }

        function test_failureShowsAlert() {
            const screen = makeScreen([])
            screen.viewModel.remoteUrl = "ftp://example.com/s.js"
            mouseClick(child(screen, "urlImportButton"))
            const alert = child(screen, "importErrorAlert")
            tryVerify(() => shown(alert), 10000)
            compare(alert.message, "仅支持 https 地址")
            mouseClick(child(alert, "errorOkButton"))
            tryVerify(() => !alert.visible, 10000)
            compare(child(screen, "addressField").text, "ftp://example.com/s.js")
        }

        function test_httpAsksFirst() {
            const screen = makeScreen([])
            screen.viewModel.remoteUrl = "http://example.com/s.js"
            mouseClick(child(screen, "urlImportButton"))
            const warning = child(screen, "insecureDialog")
            tryVerify(() => shown(warning), 10000)
            verify(warning.message.indexOf("example.com") >= 0)
            mouseClick(child(warning, "dialogCancelButton"))
            tryVerify(() => !warning.visible, 10000)
            verify(!screen.viewModel.showInsecureWarning)
            // Asked again, it shows again.
            mouseClick(child(screen, "urlImportButton"))
            tryVerify(() => shown(warning), 10000)
        }

        function test_settingsTabOpensLibraryOnceAndGoesBack() {
            TestHooks.prepare(["A+"])
            const stack = createTemporaryObject(stackComponent, top)
            verify(stack)
            mouseClick(child(stack, "openScriptLibraryButton"))
            tryCompare(stack, "depth", 2)
            tryCompare(stack, "busy", false, 10000)
            const screen = stack.currentItem
            compare(screen.objectName, "sourceManagerScreen")
            tryVerify(() => card(screen, "A") !== null)
            // Asked again (the player's capsule), the library is not stacked twice.
            stack.openScriptLibrary()
            compare(stack.depth, 2)
            const back = child(screen, "backButton")
            verify(back.visible)
            mouseClick(back)
            tryCompare(stack, "depth", 1)
        }
    }
}
