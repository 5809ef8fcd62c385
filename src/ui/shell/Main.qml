import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// The app's one window: the tab shell with its mini player, and the full player over it.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: AppInfo.name
    width: 430
    height: 932
    visible: true
    color: Theme.veltuneDarkBG

    ShellViewModel { id: shell }

    // Set on the turn after the first frame is shown, not while it is being shown.
    property bool firstFrameDone: false
    onFrameSwapped: if (!firstFrameDone) Qt.callLater(() => { window.firstFrameDone = true })

    // Each tab's root screen and the players, by address: a screen's code is read only when it is
    // first shown, not before the window's first frame. Strings: a StackView takes no url value.
    QtObject {
        id: screens
        readonly property string home: "qrc:/qt/qml/Tavrin/Discover/HomeScreen.qml"
        readonly property string search: "qrc:/qt/qml/Tavrin/Search/SearchScreen.qml"
        readonly property string favorites: "qrc:/qt/qml/Tavrin/Favorites/FavoritesScreen.qml"
        readonly property string downloads: "qrc:/qt/qml/Tavrin/Downloads/DownloadsScreen.qml"
        readonly property string settings: "qrc:/qt/qml/Tavrin/Settings/SettingsScreen.qml"
        readonly property string player: "qrc:/qt/qml/Tavrin/Player/PlayerScreen.qml"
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

    function tabShown(key) {
        switch (key) {
        case "home": return PlayerAppearanceManager.showHomeTab
        case "search": return PlayerAppearanceManager.showSearchTab
        case "favorites": return PlayerAppearanceManager.showFavoritesTab
        case "downloads": return PlayerAppearanceManager.showDownloadTab
        }
        return true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            id: pages
            objectName: "tabPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex
            Repeater {
                id: tabPages
                model: allTabs
                delegate: Loader {
                    id: page
                    required property int index
                    required property string key
                    required property string label
                    required property string symbol
                    // A tab's screen is built when the tab is first shown, never while it is hidden.
                    readonly property bool wanted: tabBar.currentIndex === page.index
                    property bool visited: false
                    onWantedChanged: if (wanted) visited = true
                    Component.onCompleted: if (wanted) visited = true
                    // Nothing waits for the first screen: the window shows its frame first.
                    active: window.tabShown(key) && visited && window.firstFrameDone
                    sourceComponent: TabStack {
                        objectName: "tabStack_" + page.key
                        tabCurrent: tabBar.currentIndex === page.index
                        covered: cover.visible
                        initialItem: screens[page.key]
                    }
                }
            }
        }

        // The tab bar: one equal share of the width per shown tab.
        Rectangle {
            id: tabBar
            objectName: "tabBar"
            property int currentIndex: 0
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.tabBarHeight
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

            RowLayout {
                anchors.fill: parent
                spacing: 0
                Repeater {
                    model: allTabs
                    delegate: AbstractButton {
                        id: tabButton
                        required property int index
                        required property string key
                        required property string label
                        required property string symbol
                        readonly property bool selected: tabBar.currentIndex === index
                        objectName: "tab_" + key
                        text: label
                        visible: window.tabShown(key)
                        Accessible.role: Accessible.Button
                        Accessible.name: label
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.onPressAction: tabBar.currentIndex = index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        onClicked: tabBar.currentIndex = index
                        contentItem: Column {
                            spacing: 2
                            topPadding: 6
                            SymbolIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                // Read on the image thread: the window's first frame does not wait for it.
                                asynchronous: true
                                symbol: tabButton.symbol
                                size: 22
                                color: tabButton.selected ? Theme.veltunePink : Theme.veltuneSubText
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: tabButton.label
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                color: tabButton.selected ? Theme.veltunePink : Theme.veltuneSubText
                            }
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
        active: shell.hasCurrentTrack
        source: PlayerAppearanceManager.floatingPlayerStyle === PlayerAppearanceManager.Bubble
                ? screens.bubblePlayer : screens.capsulePlayer
    }

    // The app's one toast: the latest message of the player, the favourites or the downloads.
    Rectangle {
        id: toast
        objectName: "toast"
        parent: Overlay.overlay
        z: 1000
        visible: shell.toastText.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.12
        width: Math.min(toastLabel.implicitWidth + 32, parent.width - 48)
        height: toastLabel.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.78)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: shell.toastText
        Text {
            id: toastLabel
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            text: shell.toastText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: "white"
        }
    }

    // The full player: a sheet from the bottom, or a cover over the whole window.
    Drawer {
        id: sheet
        objectName: "playerSheet"
        edge: Qt.BottomEdge
        width: window.width
        height: window.height * 0.94
        interactive: opened
        visible: shell.showFullPlayer && PlayerAppearanceManager.playerPresentation === PlayerAppearanceManager.Sheet
        onClosed: shell.showFullPlayer = false
        background: Rectangle { color: Theme.veltuneDarkBG; radius: 12 }
        Loader {
            anchors.fill: parent
            active: sheet.visible
            source: screens.player
        }
    }
    Popup {
        id: cover
        objectName: "playerCover"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: window.width
        height: window.height
        padding: 0
        modal: true
        closePolicy: Popup.CloseOnEscape
        visible: shell.showFullPlayer && PlayerAppearanceManager.playerPresentation === PlayerAppearanceManager.FullScreen
        onClosed: shell.showFullPlayer = false
        Loader {
            anchors.fill: parent
            active: cover.visible
            source: screens.player
        }
    }
}
