pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Discover

// The discover tab's root: the playlist square of the current platform (tag button, sort
// buttons, platform menu) or, with the rank-list tag, the rank-list screen; the tag picker
// over it; a button to the recent plays.
Page {
    id: root
    objectName: "homeScreen"
    title: "发现"
    padding: 0
    readonly property alias viewModel: vm
    readonly property RankListScreen rankList: rankLoader.item as RankListScreen

    HomeViewModel { id: vm }

    // A rank-list screen made by this appearance loads by itself; one that was there reloads.
    function appeared() {
        const rankListBefore = root.rankList
        vm.appeared()
        if (rankListBefore && rankLoader.item === rankListBefore)
            rankListBefore.appeared()
    }

    function openPlaylist(row) {
        ShellNavigation.openPlaylist(root, vm.playlistDetail(row))
    }

    function openRecentPlays() {
        ShellNavigation.openRecentPlays(root)
    }

    background: Rectangle { color: Theme.veltuneDarkBG }

    // The tag button of both bars.
    component TagButton: AbstractButton {
        id: tagButton
        implicitWidth: tagRow.implicitWidth + 28
        implicitHeight: tagRow.implicitHeight + 12
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: "标签：" + vm.selectedTagName
        Accessible.onPressAction: tagButton.clicked()
        onClicked: vm.openTagSelection()
        background: Rectangle { radius: Theme.radiusXl; color: Qt.alpha(Theme.veltuneText, 0.1) }
        contentItem: Item {
            Row {
                id: tagRow
                anchors.centerIn: parent
                spacing: Theme.spacingXs
                Label {
                    text: vm.selectedTagName
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSubheadline
                    font.weight: Font.Medium
                    color: Theme.veltuneText
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.down"
                    size: 10
                    color: Theme.veltuneText
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: title row, filter or rank-list bar, divider.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingXxl
            spacing: Theme.spacingM
            Label {
                objectName: "homeTitle"
                text: vm.title
                font.pixelSize: Theme.fontLargeTitle
                font.bold: true
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            IconButton {
                radius: width / 2
                objectName: "recentPlaysButton"
                text: "最近播放"
                symbol: "clock.arrow.circlepath"
                iconSize: Theme.iconL
                side: 36
                iconColor: Theme.veltunePink
                fill: Qt.alpha(Theme.veltuneText, 0.1)
                onClicked: root.openRecentPlays()
            }
            PlatformMenuButton {
                objectName: "platformButton"
                visible: !vm.isRankListMode
                names: vm.sourceNames
                currentIndex: vm.currentSourceIndex
                onChosen: index => vm.chooseSource(index)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingL
            Layout.bottomMargin: Theme.spacingM
            spacing: Theme.spacingL
            TagButton { objectName: "tagButton" }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "sortButtons"
                visible: !vm.isRankListMode
                spacing: Theme.spacingXl
                Repeater {
                    model: vm.sortOptions
                    delegate: AbstractButton {
                        id: sortButton
                        required property var modelData
                        required property int index
                        readonly property bool selected: vm.sortOption === modelData.name
                        objectName: "sortButton_" + modelData.id
                        text: modelData.name
                        padding: Theme.spacingXs
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.onPressAction: sortButton.clicked()
                        onClicked: vm.tapSort(sortButton.index)
                        contentItem: Label {
                            text: sortButton.text
                            font.pixelSize: Theme.fontSmall
                            color: sortButton.selected ? Theme.veltuneText : Theme.gray
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingL
            Layout.preferredHeight: 1
            color: Qt.alpha(Theme.veltuneText, 0.1)
        }

        // List area: the rank-list screen, or the square (skeleton cards while its first page loads).
        // Loaded by address: an inline component cannot be given to a Loader in a bound file.
        Loader {
            id: rankLoader
            objectName: "rankListLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: item !== null
            readonly property bool wanted: vm.isRankListMode
            onWantedChanged: load()
            Component.onCompleted: load()
            function load() {
                if (wanted)
                    setSource(ShellNavigation.rankListsScreen, {initialSource: vm.currentSourceCode, showsTitle: false})
                else
                    source = ""
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !vm.isRankListMode

            Column {
                objectName: "skeletonList"
                visible: vm.showSkeleton
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingXl
                anchors.rightMargin: Theme.spacingXl
                anchors.topMargin: Theme.spacingM
                spacing: Theme.spacingXl
                clip: true
                Repeater {
                    model: 6
                    SkeletonPlaylistCard { width: parent.width }
                }
            }

            ListView {
                id: playlistList
                objectName: "playlistList"
                visible: !vm.showSkeleton
                anchors.fill: parent
                clip: true
                spacing: Theme.spacingXl
                topMargin: Theme.spacingXl
                bottomMargin: 80
                model: vm.playlists
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Accessible.role: Accessible.List
                Accessible.name: "歌单列表"
                delegate: HomePlaylistRow {
                    id: card
                    x: 16
                    width: playlistList.width - 32
                    onClicked: root.openPlaylist(card.index)
                }
            }
        }
    }

    // The tag picker over everything: a dim backdrop and the picker card sliding from the top.
    Item {
        id: overlay
        objectName: "tagOverlay"
        anchors.fill: parent
        z: 100
        opacity: vm.showTagSelection ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: vm.tagSelectionAnimated
            NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutCubic }
        }

        Rectangle {
            objectName: "tagBackdrop"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.3)
            MouseArea {
                anchors.fill: parent
                onClicked: vm.closeTagSelection()
            }
        }

        TagPicker {
            id: picker
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingXl
            anchors.rightMargin: Theme.spacingXl
            anchors.topMargin: 60
            anchors.bottomMargin: 100
            radius: 20
            clip: true
            // Stands in for the card's shadow, which the software renderer cannot draw.
            border.width: 1
            border.color: Qt.alpha(Theme.veltuneText, 0.08)
            categories: vm.tagCategories
            selectedTagId: vm.selectedTagId
            onWriteSelectedTag: tag => vm.selectedTag = tag
            onTagSelected: tag => vm.tagSelected(tag)
            onDismiss: animated => animated ? vm.closeTagSelection() : vm.closeTagSelectionAfterPick()
            transform: Translate {
                y: vm.showTagSelection ? 0 : -(picker.height + picker.anchors.topMargin)
                Behavior on y {
                    enabled: vm.tagSelectionAnimated
                    NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutCubic }
                }
            }
        }

        Shortcut {
            sequence: "Escape"
            enabled: vm.showTagSelection && root.visible
            onActivated: vm.closeTagSelection()
        }

        // The picker takes the keyboard when it opens and gives it back to what opened it once
        // it closes, unless something else took it meanwhile.
        property Item focusBefore: null
        onVisibleChanged: if (visible && vm.showTagSelection) picker.takeFocus()
        function holds(item) {
            for (let p = item; p; p = p.parent) {
                if (p === overlay)
                    return true
            }
            return false
        }
        Connections {
            target: vm
            function onShowTagSelectionChanged() {
                const window = root.Window.window
                if (vm.showTagSelection) {
                    overlay.focusBefore = window ? window.activeFocusItem : null
                    // An overlay still fading in takes it as soon as it shows.
                    if (overlay.visible)
                        picker.takeFocus()
                    return
                }
                const item = overlay.focusBefore
                overlay.focusBefore = null
                const current = window ? window.activeFocusItem : null
                if (item && item.visible && item.enabled && (!current || overlay.holds(current) || !current.visible))
                    item.forceActiveFocus(Qt.OtherFocusReason)
            }
        }
    }
}
