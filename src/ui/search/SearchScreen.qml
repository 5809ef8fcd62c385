pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Search

// The search tab's root: search box, source chips, then history, spinner or results.
Page {
    id: root
    objectName: "searchScreen"
    title: "搜索"
    padding: 0
    readonly property alias viewModel: vm

    SearchViewModel {
        id: vm
        onPlaylistDetailRequested: playlist => root.openPlaylist(playlist)
    }

    component ModeMenuItem: ThemedMenuItem {
        id: modeItem
        required property int mode
        pick: true
        chosen: vm.searchMode === mode
        onTriggered: {
            if (vm.searchMode !== modeItem.mode)
                root.hideKeyboard()
            vm.switchSearchMode(modeItem.mode)
        }
    }

    // The discover tab's playlist screen, on this tab's stack.
    function openPlaylist(playlist) {
        root.hideKeyboard()
        ShellNavigation.openPlaylist(root, { sourceCode: playlist.source, playlistId: playlist.sourceId,
                                             title: playlist.title, coverUrl: playlist.coverURL,
                                             author: playlist.author, total: playlist.total,
                                             playCount: playlist.playCount })
    }

    Connections {
        target: ShellNavigation
        function onSearchFocusRequested() {
            searchField.forceActiveFocus()
            searchField.selectAll()
        }
    }

    function hideKeyboard() {
        searchField.focus = false
        root.forceActiveFocus()
    }

    // Each time the tab shows this screen again, the script sources are read afresh.
    function appeared() { vm.refreshSources() }
    Component.onCompleted: vm.refreshSources()

    background: Rectangle { color: Theme.veltuneDarkBG }

    // A click anywhere outside the field ends editing, also on the empty space of a list (the
    // history, the results), which takes the press for its flicking. A handler of the screen
    // itself hears every press on it and only watches (a passive grab): the control under the
    // click still gets it as it would.
    TapHandler {
        objectName: "tapToDismiss"
        gesturePolicy: TapHandler.DragThreshold
        onTapped: eventPoint => {
            if (!searchField.activeFocus)
                return
            const p = searchField.mapFromItem(null, eventPoint.scenePosition.x, eventPoint.scenePosition.y)
            if (!searchField.contains(p))
                root.hideKeyboard()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.bottomMargin: Theme.spacingXl
            spacing: Theme.spacingXl

            Label {
                text: "搜索"
                Layout.topMargin: Theme.spacingXxl
                font.pixelSize: Theme.fontLargeTitle
                font.bold: true
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            // The search box: icon, field, mode menu, clear button.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: boxRow.implicitHeight + 24
                radius: Theme.radiusL
                color: Theme.veltuneCardBG
                RowLayout {
                    id: boxRow
                    anchors.fill: parent
                    anchors.margins: Theme.spacingL
                    spacing: Theme.spacingM
                    SymbolIcon { symbol: "magnifyingglass"; size: 18; color: Theme.veltuneSubText }
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        Layout.fillWidth: true
                        padding: 0
                        background: null
                        text: vm.searchText
                        placeholderText: vm.placeholderText
                        placeholderTextColor: Theme.veltuneSubText
                        color: Theme.veltuneText
                        selectionColor: Theme.veltunePink
                        selectedTextColor: "white"
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        font.pixelSize: Theme.fontCallout
                        Accessible.role: Accessible.EditableText
                        Accessible.name: placeholderText
                        onTextEdited: vm.searchText = text
                        // The keyboard stays in the field: Tab goes on from here to the results.
                        onAccepted: vm.performSearch()
                    }
                    AbstractButton {
                        id: modeButton
                        objectName: "modeMenuButton"
                        implicitWidth: modeRow.implicitWidth + 20
                        implicitHeight: modeRow.implicitHeight + 12
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: "搜索类型：" + vm.searchModeTitle
                        Accessible.onPressAction: modeButton.clicked()
                        onClicked: modeMenu.open()
                        background: Rectangle {
                            radius: Theme.radiusMl
                            color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, 0.12)
                        }
                        contentItem: Item {
                            Row {
                                id: modeRow
                                anchors.centerIn: parent
                                spacing: Theme.spacingXs
                                Label {
                                    text: vm.searchModeTitle
                                    font.pixelSize: Theme.fontFootnote
                                    font.weight: Font.DemiBold
                                    color: Theme.veltuneSubText
                                }
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: "chevron.down"
                                    size: 10
                                    color: Theme.veltuneSubText
                                }
                            }
                        }
                        ThemedMenu {
                            id: modeMenu
                            objectName: "modeMenu"
                            y: modeButton.height
                            ModeMenuItem { mode: SearchViewModel.Songs; text: "歌曲"; objectName: "modeItem_歌曲" }
                            ModeMenuItem { mode: SearchViewModel.Playlists; text: "歌单"; objectName: "modeItem_歌单" }
                        }
                    }
                    IconButton {
                        objectName: "clearButton"
                        visible: vm.searchText.length > 0
                        symbol: "xmark.circle.fill"
                        iconSize: Theme.iconMl
                        iconColor: Theme.veltuneSubText
                        Accessible.name: "清除"
                        onClicked: vm.searchText = ""
                    }
                }
            }

            // Source chips.
            ListView {
                id: sourceStrip
                objectName: "sourceStrip"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                orientation: ListView.Horizontal
                spacing: Theme.spacingL
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: vm.availableSources
                // A mouse wheel turns vertically: it scrolls the strip sideways.
                WheelHandler {
                    target: null
                    onWheel: event => {
                        const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                        const most = Math.max(sourceStrip.originX,
                                              sourceStrip.originX + sourceStrip.contentWidth - sourceStrip.width)
                        sourceStrip.contentX = Math.max(sourceStrip.originX,
                                                        Math.min(most, sourceStrip.contentX - delta / 2))
                    }
                }
                // The arrow keys move the focus along the chips.
                function focusChip(index) {
                    if (index < 0 || index >= count)
                        return
                    positionViewAtIndex(index, ListView.Contain)
                    const chip = itemAtIndex(index)
                    if (chip)
                        chip.forceActiveFocus(Qt.TabFocusReason)
                }
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    required property int index
                    readonly property bool selected: vm.selectedSourceId === modelData.id
                    objectName: "sourceChip_" + index
                    y: (sourceStrip.height - height) / 2
                    implicitWidth: chipText.implicitWidth + 32
                    implicitHeight: chipText.implicitHeight + 16
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.onPressAction: chip.clicked()
                    Keys.onLeftPressed: sourceStrip.focusChip(chip.index - 1)
                    Keys.onRightPressed: sourceStrip.focusChip(chip.index + 1)
                    onClicked: {
                        root.hideKeyboard()
                        vm.selectSource(modelData.id)
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: chip.selected ? Theme.veltunePink : Theme.veltuneCardBG
                        border.width: 0.5
                        border.color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, 0.2)
                    }
                    contentItem: Label {
                        id: chipText
                        text: chip.modelData.name
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Medium
                        color: chip.selected ? "white" : Theme.veltuneSubText
                    }
                }
            }
        }

        // The content area.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "searchSpinner"
                anchors.centerIn: parent
                visible: vm.content === SearchViewModel.Searching
                running: visible
                scale: 1.5
                palette.dark: Theme.veltunePink
                Accessible.name: "正在搜索"
            }

            SearchHistorySection {
                anchors.fill: parent
                visible: vm.content === SearchViewModel.History
                viewModel: vm
                onTermChosen: root.hideKeyboard()
            }

            Column {
                objectName: "noResults"
                anchors.centerIn: parent
                spacing: Theme.spacingXl
                visible: vm.content === SearchViewModel.NoResults
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "magnifyingglass"
                    size: 40
                    color: Theme.veltuneSubText
                    opacity: 0.5
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无结果"
                    font.pixelSize: Theme.fontCallout
                    color: Theme.veltuneSubText
                    opacity: 0.7
                }
            }

            SearchResultList {
                objectName: "songList"
                anchors.fill: parent
                visible: vm.content === SearchViewModel.Results && vm.searchMode === SearchViewModel.Songs
                viewModel: vm
                model: vm.songs
                // As many as the list shows at once, with those it makes ahead beyond its ends.
                rowsToPrepare: Math.ceil((height + cacheBuffer) / (80 + spacing)) + 1
                Accessible.name: "歌曲结果"
                delegate: SongResultRow {
                    width: ListView.view.width
                    onTapped: vm.playSong(songId)
                    onHeartTapped: vm.toggleFavorite(songId)
                }
            }
            SearchResultList {
                objectName: "playlistList"
                anchors.fill: parent
                visible: vm.content === SearchViewModel.Results && vm.searchMode === SearchViewModel.Playlists
                viewModel: vm
                model: vm.playlists
                Accessible.name: "歌单结果"
                delegate: PlaylistResultRow {
                    width: ListView.view.width
                    onTapped: vm.openPlaylist(index)
                }
            }
        }
    }
}
