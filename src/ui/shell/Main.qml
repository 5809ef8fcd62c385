pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// The app's one window: the tab shell with its mini player, and the full player over it. Only
// Qt Quick itself is used here: Qt Quick Controls load with the first screen, after the first frame.
Window {
    id: window
    objectName: "mainWindow"
    title: AppInfo.name
    width: 430
    height: 932
    visible: true
    color: Theme.veltuneDarkBG

    ShellViewModel { id: shell }
    readonly property alias shellViewModel: shell
    // The first size fits the screen's free area; later starts open where the window was left.
    WindowPlacement { id: placement }

    // Space plays or pauses, the arrows jump by the skip interval, Ctrl+F searches, Ctrl+L
    // shows the lyrics and Ctrl+Q quits.
    KeyboardShortcuts {
        window: window
        onPlayPauseRequested: shell.togglePlay()
        onSkipRequested: direction => shell.skip(direction)
        onSearchRequested: {
            for (let i = 0; i < allTabs.count; ++i) {
                if (allTabs.get(i).key === "search" && window.tabShown("search")) {
                    shell.showFullPlayer = false
                    tabBar.currentIndex = i
                    Qt.callLater(() => ShellNavigation.focusSearch())
                }
            }
        }
        onLyricsRequested: {
            if (!shell.hasCurrentTrack)
                return
            ShellNavigation.showLyricPage()
            shell.openPlayer()
        }
        onQuitRequested: Qt.quit()
    }

    // Set on the turn after the first frame is shown, not while it is being shown.
    property bool firstFrameDone: false
    onFrameSwapped: if (!firstFrameDone) Qt.callLater(() => { window.firstFrameDone = true })
    // Runs work at once when the first frame is done, else when it is.
    signal firstFrameShown()
    onFirstFrameDoneChanged: if (firstFrameDone) firstFrameShown()
    function afterFirstFrame(work) {
        if (firstFrameDone)
            return work()
        const once = () => { window.firstFrameShown.disconnect(once); work() }
        window.firstFrameShown.connect(once)
    }

    // Each tab's root screen and the players, by address: a screen's code is read only when it is
    // first shown, not before the window's first frame. Strings: a StackView takes no url value.
    QtObject {
        id: screens
        readonly property string home: "qrc:/qt/qml/Tavrin/Discover/HomeScreen.qml"
        readonly property string search: "qrc:/qt/qml/Tavrin/Search/SearchScreen.qml"
        readonly property string favorites: "qrc:/qt/qml/Tavrin/Favorites/FavoritesScreen.qml"
        readonly property string downloads: "qrc:/qt/qml/Tavrin/Downloads/DownloadsScreen.qml"
        readonly property string settings: "qrc:/qt/qml/Tavrin/Settings/SettingsScreen.qml"
        readonly property string presenter: "qrc:/qt/qml/Tavrin/Shell/PlayerPresenter.qml"
        readonly property string symbolIcon: "qrc:/qt/qml/Tavrin/Shell/SymbolIcon.qml"
        readonly property string tabStack: "qrc:/qt/qml/Tavrin/Shell/TabStack.qml"
        readonly property string bubblePlayer: "qrc:/qt/qml/Tavrin/Shell/FloatingPlayerButton.qml"
        readonly property string capsulePlayer: "qrc:/qt/qml/Tavrin/Shell/CapsulePlayerBar.qml"
    }

    ListModel {
        id: allTabs
        ListElement { key: "home"; label: "发现"; symbol: "music.note.house" }
        ListElement { key: "search"; label: "搜索"; symbol: "magnifyingglass" }
        ListElement { key: "favorites"; label: "收藏"; symbol: "heart.fill" }
        ListElement { key: "downloads"; label: "下载"; symbol: "arrow.down.circle" }
        ListElement { key: "settings"; label: "设置"; symbol: "gearshape" }
    }

    // The script library opens on the settings tab, from anywhere (the player's script capsule).
    Connections {
        target: ShellNavigation
        function onScriptLibraryRequested() {
            shell.showFullPlayer = false
            for (let i = 0; i < allTabs.count; ++i) {
                if (allTabs.get(i).key === "settings") {
                    tabBar.currentIndex = i
                    tabPages.itemAt(i).item.openScriptLibrary()
                }
            }
        }
    }

    // While the full player is open, what lies behind it takes no keys and no presses. Once it
    // has come in all the way, what it covers leaves the scene, so screen readers skip it too;
    // it is back the moment the player starts to leave. Over the top edge a sheet leaves free, a
    // still picture of the page stands in, so nothing on screen changes.
    readonly property bool playerIn: window.presented ? window.presented.playerIn : false
    property bool behindPlayerHidden: false
    property var behindGrab: null   // keeps the still's address valid
    onPlayerInChanged: {
        if (!playerIn) {
            behindPlayerHidden = false
            behindStill.source = ""
            behindGrab = null
            return
        }
        const hide = () => { if (window.playerIn) window.behindPlayerHidden = true }
        if (!window.presented.playerIsSheet || !pages.grabToImage(result => {
                if (window.playerIn) {
                    window.behindGrab = result
                    behindStill.source = result.url
                }
                hide()
            }))
            hide()
    }

    function tabShown(key) {
        switch (key) {
        case "home": return PlayerAppearanceManager.showHomeTab
        case "search": return PlayerAppearanceManager.showSearchTab
        case "favorites": return PlayerAppearanceManager.showFavoritesTab
        case "downloads": return PlayerAppearanceManager.showDownloadTab
        }
        return true
    }

    // The tab pages, over the tab bar; only the current one is shown. The keyboard starts in the
    // current page, so Tab and Return work before anything was clicked.
    FocusScope {
        id: pages
        objectName: "tabPages"
        focus: true
        enabled: !shell.showFullPlayer
        visible: !window.behindPlayerHidden
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: tabBar.top
        Repeater {
            id: tabPages
            model: allTabs
            delegate: Loader {
                id: page
                required property int index
                required property string key
                required property string label
                required property string symbol
                anchors.fill: parent
                visible: wanted
                focus: wanted
                // A tab's screen is built when the tab is first shown, never while it is hidden.
                readonly property bool wanted: tabBar.currentIndex === page.index
                property bool visited: false
                onWantedChanged: if (wanted) visited = true
                Component.onCompleted: if (wanted) visited = true
                // Nothing waits for the first screen: the window shows its frame first. The
                // stack is loaded by address, so Qt Quick Controls load only then.
                readonly property bool built: window.tabShown(key) && visited && window.firstFrameDone
                readonly property bool covered: window.presented ? window.presented.covering : false
                onBuiltChanged: {
                    if (built)
                        setSource(screens.tabStack, { objectName: "tabStack_" + key, tabCurrent: wanted, focus: true,
                                                      covered: covered, initialItem: screens[key] })
                    else
                        source = ""
                }
                Binding {
                    target: page.item
                    when: page.status === Loader.Ready
                    property: "tabCurrent"
                    value: page.wanted
                }
                Binding {
                    target: page.item
                    when: page.status === Loader.Ready
                    property: "covered"
                    value: page.covered
                }
            }
        }
    }

    Image {
        id: behindStill
        objectName: "behindPlayerStill"
        x: pages.x
        y: pages.y
        width: pages.width
        height: pages.height
        visible: window.behindPlayerHidden && source.toString().length > 0
        cache: false
        Accessible.ignored: true
    }

    // The tab bar: one equal share of the width per shown tab.
    Rectangle {
        id: tabBar
        objectName: "tabBar"
        enabled: !shell.showFullPlayer
        visible: !window.behindPlayerHidden
        property int currentIndex: 0
        readonly property int shownCount: {
            let shown = 0
            for (let i = 0; i < allTabs.count; ++i) {
                if (window.tabShown(allTabs.get(i).key))
                    ++shown
            }
            return Math.max(1, shown)
        }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.tabBarHeight
        Accessible.role: Accessible.PageTabList
        Accessible.name: "标签栏"
        color: Theme.veltuneDarkBG

        // Keep a shown tab selected when the selected one is hidden.
        function ensureShownTab() {
            if (window.tabShown(allTabs.get(currentIndex).key))
                return
            for (let i = 0; i < allTabs.count; ++i) {
                if (window.tabShown(allTabs.get(i).key)) {
                    currentIndex = i
                    return
                }
            }
        }
        Connections {
            target: PlayerAppearanceManager
            function onShowHomeTabChanged() { tabBar.ensureShownTab() }
            function onShowSearchTabChanged() { tabBar.ensureShownTab() }
            function onShowFavoritesTabChanged() { tabBar.ensureShownTab() }
            function onShowDownloadTabChanged() { tabBar.ensureShownTab() }
        }
        Component.onCompleted: ensureShownTab()

        Row {
            anchors.fill: parent
            Repeater {
                model: allTabs
                // Plain items, not controls: the window's first frame does not wait for Qt Quick
                // Controls to load.
                delegate: Item {
                    id: tabButton
                    required property int index
                    required property string key
                    required property string label
                    required property string symbol
                    readonly property bool selected: tabBar.currentIndex === index
                    function select() { tabBar.currentIndex = index }
                    objectName: "tab_" + key
                    visible: window.tabShown(key)
                    width: tabBar.width / tabBar.shownCount
                    height: tabBar.height
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: label
                    Accessible.focusable: true
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: select()
                    Keys.onSpacePressed: select()
                    Keys.onReturnPressed: select()
                    Keys.onEnterPressed: select()
                    MouseArea {
                        anchors.fill: parent
                        onClicked: tabButton.select()
                    }
                    Column {
                        anchors.fill: parent
                        spacing: Theme.spacingXxs
                        topPadding: Theme.spacingS
                        // The icon comes after the first frame, read on the image thread: its
                        // type needs a part of Qt Quick Controls.
                        Loader {
                            id: tabIcon
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 22
                            height: 22
                            Component.onCompleted: window.afterFirstFrame(() => tabIcon.setSource(screens.symbolIcon, {
                                symbol: tabButton.symbol, size: 22, asynchronous: true }))
                            Binding {
                                target: tabIcon.item
                                when: tabIcon.status === Loader.Ready
                                property: "color"
                                value: tabButton.selected ? Theme.veltunePink : Theme.veltuneSubText
                            }
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabButton.label
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontTiny
                            color: tabButton.selected ? Theme.veltunePink : Theme.veltuneSubText
                        }
                    }
                }
            }
        }
    }

    // The mini player floats over everything, tab bar included; only it takes touches.
    Loader {
        id: miniPlayer
        objectName: "miniPlayer"
        anchors.fill: parent
        // Not while the player is still leaving: a tap then would open it as it goes.
        enabled: !shell.showFullPlayer && !(window.presented && window.presented.playerShown)
        visible: shell.hasCurrentTrack && !window.behindPlayerHidden
        // Built between frames once the window's own first work is done, hidden until there is a
        // song: building it as the first song starts held up that song by a few milliseconds.
        active: window.firstFrameDone && (shell.hasCurrentTrack || presenter.status === Loader.Ready)
        asynchronous: true
        source: PlayerAppearanceManager.floatingPlayerStyle === PlayerAppearanceManager.Bubble
                ? screens.bubblePlayer : screens.capsulePlayer
    }

    // The full player and the toast, over everything, made after the first frame.
    Loader {
        id: presenter
        objectName: "playerPresenter"
        anchors.fill: parent
    }
    readonly property PlayerPresenterBase presented: presenter.item as PlayerPresenterBase

    // Where the keyboard was in the tabs when the full player came: it goes back there once the
    // player has gone (the tabs are disabled meanwhile, which takes the focus from them).
    property Item focusBeforePlayer: null
    onActiveFocusItemChanged: {
        const item = window.activeFocusItem
        // A focus scope above the control (where the focus falls when the control is taken
        // away) does not replace it.
        if (item && item !== window.contentItem && !shell.showFullPlayer
                && !(window.presented && window.presented.playerShown)
                && !(window.focusBeforePlayer && window.holds(item, window.focusBeforePlayer)))
            window.focusBeforePlayer = item
    }
    function holds(ancestor, item) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }
    Connections {
        target: window.presented
        function onPlayerShownChanged() {
            const item = window.focusBeforePlayer
            if (window.presented.playerShown || !item || !item.visible || !item.enabled)
                return
            // Unless the keyboard went somewhere real meanwhile (a shortcut, a click).
            const current = window.activeFocusItem
            if (!current || current === window.contentItem || window.holds(current, item) || !current.visible)
                item.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    Component.onCompleted: {
        placement.place(window)
        // Without a window manager (or before it acts) a new window has no keyboard focus: Tab
        // and Return would reach nothing until a click.
        afterFirstFrame(() => window.requestActivate())
        afterFirstFrame(() => presenter.setSource(screens.presenter, { shell: shell }))
    }
}
