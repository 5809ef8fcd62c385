pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Favorites

// The screen of one user playlist: header with back, title and the mode buttons, play-all, the
// songs (tap to play, select in edit mode, drag in sort mode), and the delete, batch-delete and
// move dialogs.
Item {
    id: root
    objectName: "favoritePlaylistDetailScreen"
    property string playlistId
    // The favourites tab's view model: its export writes the file and opens the save picker.
    property FavoritesViewModel exporter: null
    property alias vm: viewModel

    FavoritePlaylistDetailViewModel {
        id: viewModel
        playlistId: root.playlistId
        onDismissRequested: root.leave()
    }

    // The keyboard stays on this screen when the control that held it goes (the mode button
    // that hides as edit mode starts or ends, a dialog whose opener has gone): it moves to the
    // control that stands in its place.
    function keepKeyboard() {
        const window = root.Window.window
        if (!window || !root.visible)
            return
        const current = window.activeFocusItem
        if (current && current.visible && current !== root) {
            let lost = false
            for (let p = root.parent; p && !lost; p = p.parent)
                lost = p === current
            if (!lost)
                return
        }
        const next = viewModel.isEditing ? selectAllButton : selectModeButton.visible ? selectModeButton : backButton
        if (next.visible)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
    Connections {
        target: viewModel
        function onHeaderChanged() { Qt.callLater(root.keepKeyboard) }
    }

    function leave() {
        const stack = root.StackView.view
        if (stack && stack.currentItem === root)
            stack.pop()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.veltuneDarkBG
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- Header ----
        RowLayout {
            id: header
            objectName: "detailHeader"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingXxl
            Layout.bottomMargin: Theme.spacingXl
            // In narrow windows the edit chips draw closer so the title keeps some room.
            readonly property bool narrow: width < 480
            readonly property real chipPadding: narrow ? 8 : 12
            spacing: narrow ? Theme.spacingXs : Theme.spacingS

            ChipButton {
                id: backButton
                objectName: "backButton"
                visible: !viewModel.isEditing
                symbol: "chevron.left"
                accessibleName: "返回"
                onClicked: root.leave()
            }
            ChipButton {
                objectName: "cancelEditButton"
                visible: viewModel.isEditing
                text: "取消"
                sidePadding: header.narrow ? header.chipPadding : 16
                onClicked: viewModel.cancelEditing()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingXs
                Text {
                    objectName: "detailTitle"
                    Layout.fillWidth: true
                    // The title gives way to the buttons (the counts are on them too) by eliding,
                    // never all the way.
                    Layout.minimumWidth: Math.min(implicitWidth, 40)
                    text: viewModel.isEditing ? viewModel.selectionTitle : viewModel.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontTitle3
                    font.bold: true
                    color: Theme.veltuneText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "detailCount"
                    visible: !viewModel.isEditing
                    text: viewModel.countText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontFootnote
                    color: Theme.veltuneSubText
                }
            }
            // Edit mode.
            ChipButton {
                objectName: "moveSelectedButton"
                visible: viewModel.showSelectionActions
                sidePadding: header.chipPadding
                text: viewModel.moveLabel
                tint: Theme.veltunePink
                onClicked: viewModel.requestMove()
            }
            ChipButton {
                objectName: "deleteSelectedButton"
                visible: viewModel.showSelectionActions
                sidePadding: header.chipPadding
                text: viewModel.deleteSelectedLabel
                tint: Theme.systemRed
                onClicked: viewModel.requestBatchDelete()
            }
            ChipButton {
                id: selectAllButton
                objectName: "selectAllButton"
                visible: viewModel.isEditing
                text: viewModel.selectAllLabel
                tint: Theme.veltunePink
                sidePadding: header.narrow ? header.chipPadding : 16
                onClicked: viewModel.selectAll()
            }
            // Normal mode.
            ChipButton {
                objectName: "sortModeButton"
                visible: viewModel.showSortButton
                text: viewModel.sortLabel
                fontSize: 15
                semibold: true
                tint: viewModel.isSorting ? Theme.veltunePink : Theme.veltuneText
                onClicked: viewModel.toggleSorting()
            }
            ChipButton {
                id: selectModeButton
                objectName: "selectModeButton"
                visible: viewModel.showSelectButton
                text: "选择"
                fontSize: 15
                semibold: true
                onClicked: viewModel.startEditing()
            }
            ChipButton {
                objectName: "exportPlaylistButton"
                visible: !viewModel.isEditing && root.exporter !== null
                symbol: "square.and.arrow.up"
                accessibleName: "导出歌单"
                onClicked: root.exporter.exportPlaylist(root.playlistId)
            }
            ChipButton {
                objectName: "deletePlaylistButton"
                visible: viewModel.showTrashButton
                symbol: "trash"
                accessibleName: "删除歌单"
                tint: Theme.systemRed
                onClicked: viewModel.requestDeletePlaylist()
            }
        }

        // ---- Play all ----
        RowLayout {
            visible: viewModel.showPlayAll
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.bottomMargin: Theme.spacingMl
            AbstractButton {
                id: playAllButton
                objectName: "playAllButton"
                text: "播放全部"
                leftPadding: Theme.spacingXl
                rightPadding: Theme.spacingXl
                topPadding: Theme.spacingL
                bottomPadding: Theme.spacingL
                Accessible.role: Accessible.Button
                Accessible.name: "播放全部"
                Accessible.onPressAction: playAllButton.clicked()
                onClicked: viewModel.playAll()
                contentItem: Row {
                    spacing: Theme.spacingMl
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "play.fill"; size: 14; color: "white" }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: playAllButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSubheadline
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                }
                background: Rectangle { radius: 14; color: Theme.veltunePink }
            }
            Item { Layout.fillWidth: true }
        }

        // ---- Songs, empty state or not found ----
        ListView {
            id: songList
            objectName: "songList"
            visible: viewModel.content === FavoritePlaylistDetailViewModel.Songs
            Layout.fillWidth: true
            Layout.fillHeight: visible
            clip: true
            bottomMargin: 100
            boundsBehavior: Flickable.StopAtBounds
            model: viewModel.songs
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: viewModel.title
            moveDisplaced: Transition {
                NumberAnimation { properties: "y"; duration: Theme.animationDuration }
            }

            delegate: Item {
                id: slot
                required property int index
                required property string songId
                required property string title
                required property string artist
                required property string coverUrl
                required property bool isCurrent
                required property bool isSelected
                objectName: "songRow_" + songId
                width: songList.width
                height: card.implicitHeight
                Accessible.role: Accessible.ListItem
                Accessible.name: slot.title
                Accessible.description: slot.artist
                Accessible.selectable: viewModel.isEditing
                Accessible.selected: slot.isSelected
                Accessible.onPressAction: viewModel.tapRow(slot.songId)
                // Reachable by keyboard: Tab, then Space or Return does what a tap does.
                activeFocusOnTab: true
                Keys.onSpacePressed: viewModel.tapRow(slot.songId)
                Keys.onReturnPressed: viewModel.tapRow(slot.songId)
                Component.onCompleted: viewModel.rowShown(slot.songId)

                DropArea {
                    anchors.fill: parent
                    keys: ["text/plain"]
                    onEntered: viewModel.dragEntered(slot.songId)
                    onDropped: drop => {
                        viewModel.dropped()
                        drop.accept(Qt.MoveAction)
                    }
                }

                // Under the card, so the card's remove button takes its own clicks.
                MouseArea {
                    id: dragArea
                    objectName: "songDragArea"
                    anchors.fill: parent
                    preventStealing: viewModel.isSorting
                    drag.target: viewModel.isSorting ? card : null
                    drag.axis: Drag.YAxis
                    drag.onActiveChanged: {
                        if (drag.active)
                            viewModel.dragStarted(slot.songId)
                        else
                            viewModel.dragEnded()
                    }
                    onReleased: {
                        if (card.Drag.active)
                            card.Drag.drop()
                    }
                    onClicked: viewModel.tapRow(slot.songId)
                }

                FavoriteSongRow {
                    id: card
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: slot.width
                    name: slot.title
                    artist: slot.artist
                    coverUrl: slot.coverUrl
                    playing: slot.isCurrent
                    selected: slot.isSelected
                    editing: viewModel.isEditing
                    sorting: viewModel.isSorting
                    onRemoveClicked: viewModel.removeSong(slot.songId)
                    Drag.active: dragArea.drag.active
                    Drag.keys: ["text/plain"]
                    Drag.mimeData: { "text/plain": slot.songId }
                    Drag.hotSpot.x: width / 2
                    Drag.hotSpot.y: height / 2
                    z: dragArea.drag.active ? 10 : 0
                    states: State {
                        when: dragArea.drag.active
                        ParentChange { target: card; parent: root }
                        AnchorChanges {
                            target: card
                            anchors.left: undefined
                            anchors.right: undefined
                            anchors.top: undefined
                        }
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "emptyState"
            visible: viewModel.content === FavoritePlaylistDetailViewModel.Empty
            Layout.fillWidth: true
            Layout.fillHeight: visible
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            spacing: 18
            Item { Layout.fillHeight: true }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 120
                implicitHeight: 120
                radius: 60
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.04)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "music.note"
                    size: 50
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.2)
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "歌单为空"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontLarge
                font.weight: Font.DemiBold
                color: Qt.rgba(Theme.veltuneText.r, Theme.veltuneText.g, Theme.veltuneText.b, 0.7)
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "在搜索或播放页点击心形即可收藏到「我喜欢」"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: Theme.veltuneSubText
            }
            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            visible: viewModel.content === FavoritePlaylistDetailViewModel.NotFound
            Layout.fillWidth: true
            Layout.fillHeight: visible
            Layout.leftMargin: Theme.spacingXl
            Item { Layout.fillHeight: true }
            Text {
                objectName: "notFoundText"
                text: "歌单不存在"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCallout
                color: Theme.veltuneSubText
            }
            Item { Layout.fillHeight: true }
        }
    }

    // ---- Dialogs ----
    Binding { target: deleteDialog; property: "presented"; value: viewModel.showDeleteConfirm }
    Binding { target: batchDeleteDialog; property: "presented"; value: viewModel.showBatchDeleteConfirm }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deletePlaylistDialog"
        title: "删除歌单"
        message: "确认删除该歌单？歌曲将移动到「我喜欢」。"
        confirmTitle: "删除"
        confirmColor: "red"
        onConfirmed: viewModel.confirmDeletePlaylist()
        onPresentedChanged: if (!presented && viewModel.showDeleteConfirm) viewModel.cancelDeletePlaylist()
    }

    ConfirmDialog {
        id: batchDeleteDialog
        objectName: "batchDeleteDialog"
        title: "批量删除"
        message: viewModel.batchDeleteMessage
        confirmTitle: "删除"
        confirmColor: "red"
        onConfirmed: viewModel.confirmBatchDelete()
        onPresentedChanged: if (!presented && viewModel.showBatchDeleteConfirm) viewModel.cancelBatchDelete()
    }

    VeltuneDialog {
        id: moveDialog
        objectName: "moveDialog"
        presented: viewModel.showMoveDialog
        title: "移动到歌单"
        message: viewModel.moveMessage
        onDismissRequested: viewModel.cancelMove()
        onClosed: Qt.callLater(root.keepKeyboard)

        Column {
            width: parent.width
            spacing: Theme.spacingMl
            Text {
                objectName: "noMoveTargets"
                visible: viewModel.moveTargets.length === 0
                width: parent.width
                topPadding: Theme.spacingXs
                bottomPadding: Theme.spacingXs
                text: "没有可移动的目标歌单"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSmall
                color: Theme.veltuneSubText
            }
            ListView {
                id: targetList
                visible: viewModel.moveTargets.length > 0
                width: parent.width
                height: Math.min(contentHeight, 260)
                clip: true
                spacing: Theme.spacingM
                boundsBehavior: Flickable.StopAtBounds
                model: viewModel.moveTargets
                delegate: AbstractButton {
                    id: target
                    required property var modelData
                    objectName: "moveTarget_" + modelData.playlistId
                    width: targetList.width
                    leftPadding: Theme.spacingL
                    rightPadding: Theme.spacingL
                    topPadding: Theme.spacingMl
                    bottomPadding: Theme.spacingMl
                    Accessible.role: Accessible.Button
                    Accessible.name: target.modelData.title
                    Accessible.onPressAction: target.clicked()
                    onClicked: viewModel.moveTo(target.modelData.playlistId)
                    background: Rectangle { radius: Theme.radiusMl; color: Qt.rgba(0, 0, 0, 0.12) }
                    contentItem: RowLayout {
                        spacing: Theme.spacingMl
                        SymbolIcon { symbol: "arrow.right.circle.fill"; size: 18; color: Theme.veltunePink }
                        Text {
                            Layout.fillWidth: true
                            text: target.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Theme.fontSubheadline
                            color: Theme.veltuneText
                        }
                        Text {
                            text: target.modelData.count
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontCaption
                            font.weight: Font.Medium
                            color: Theme.veltuneSubText
                        }
                    }
                }
            }
            DialogButton {
                objectName: "moveCancelButton"
                width: parent.width
                text: "取消"
                fill: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                textColor: Theme.veltuneText
                fontSize: 15
                bold: false
                onClicked: viewModel.cancelMove()
            }
        }
    }
}
