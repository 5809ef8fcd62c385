pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Favorites

// The favourites tab: the header (title, sort menu, import, create), the starred platform
// playlists and rank lists, and the user playlists, which open their detail screens, reorder by
// dragging and offer rename, export and delete in their menu.
Item {
    id: root
    objectName: "favoritesScreen"
    property alias vm: viewModel
    // Tests drive the pickers through the view model and keep the file dialogs closed.
    property bool pickersEnabled: true

    FavoritesViewModel { id: viewModel }

    Rectangle {
        anchors.fill: parent
        color: Theme.veltuneDarkBG
    }

    function openPlaylist(playlistId) {
        ShellNavigation.openFavoritePlaylist(root, playlistId, root.vm)
    }

    // A starred entry opens the discover tab's playlist or rank-list screen on this tab's stack
    // (nothing when the discover screens are not built in).
    function openStarred(starredId) {
        const d = viewModel.openStarred(starredId)
        if (d.kind === "rankList")
            ShellNavigation.openRankList(root, { sourceCode: d.source, boardId: d.boardId, name: d.name,
                                                 coverUrl: d.coverURL || "" })
        else if (d.kind !== "unavailable")
            ShellNavigation.openPlaylist(root, { sourceCode: d.source, playlistId: d.sourceId, title: d.title,
                                                 coverUrl: d.coverURL, author: d.author, total: d.total,
                                                 playCount: d.playCount })
    }

    function openMenu(playlistId, isDefault, button) {
        playlistMenu.playlistId = playlistId
        playlistMenu.isDefault = isDefault
        if (button)
            playlistMenu.popup(button, 0, button.height)
        else
            playlistMenu.popup()
    }


    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- Header ----
        RowLayout {
            objectName: "favoritesHeader"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingXxl
            Layout.bottomMargin: Theme.spacingXl
            spacing: Theme.spacingM
            Text {
                objectName: "favoritesTitle"
                text: "收藏"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontLargeTitle
                font.bold: true
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            IconButton {
                id: sortButton
                side: 36
                radius: Theme.radiusL
                fill: Theme.veltuneCardBG
                objectName: "sortButton"
                symbol: "arrow.up.arrow.down"
                iconSize: Theme.iconM
                text: "排序方式"
                onClicked: sortMenu.popup(sortButton, 0, sortButton.height + 4)
            }
            IconButton {
                side: 36
                radius: Theme.radiusL
                fill: Theme.veltuneCardBG
                iconSize: Theme.iconMl
                objectName: "importButton"
                symbol: "square.and.arrow.down"
                text: "导入歌单"
                enabled: !viewModel.isBusy
                onClicked: viewModel.beginImport()
            }
            IconButton {
                side: 36
                radius: Theme.radiusL
                fill: Theme.veltuneCardBG
                iconSize: Theme.iconMl
                objectName: "createButton"
                symbol: "plus"
                text: "创建歌单"
                onClicked: viewModel.beginCreate()
            }
        }

        // ---- Sections ----
        ListView {
            id: playlistList
            objectName: "playlistList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spacingL
            leftMargin: Theme.spacingXl
            rightMargin: Theme.spacingXl
            bottomMargin: 100
            boundsBehavior: Flickable.StopAtBounds
            model: viewModel.playlists
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "我的歌单"
            moveDisplaced: Transition {
                NumberAnimation { properties: "y"; duration: Theme.animationDuration }
            }

            // Made from its own file: an inline component of a bound file cannot be a list's header here.
            header: Qt.createComponent("FavoritesListHeader.qml")
            // The screen hands the header the view model and hears its taps.
            readonly property FavoritesListHeader listHeader: headerItem as FavoritesListHeader
            onListHeaderChanged: if (listHeader) listHeader.viewModel = viewModel
            Connections {
                target: playlistList.listHeader
                function onStarredChosen(starredId) { root.openStarred(starredId) }
            }

            delegate: Item {
                id: slot
                required property int index
                required property string playlistId
                required property string name
                required property string countText
                required property string coverUrl
                required property bool isDefault
                objectName: "playlistRow_" + playlistId
                width: playlistList.width - playlistList.leftMargin - playlistList.rightMargin
                height: card.implicitHeight
                Accessible.role: Accessible.ListItem
                Accessible.name: slot.name
                Accessible.description: slot.countText
                Accessible.onPressAction: root.openPlaylist(slot.playlistId)
                // Reachable by keyboard: Tab, then Space or Return opens it.
                activeFocusOnTab: true
                Keys.onSpacePressed: root.openPlaylist(slot.playlistId)
                Keys.onReturnPressed: root.openPlaylist(slot.playlistId)

                DropArea {
                    anchors.fill: parent
                    keys: ["text/plain"]
                    onEntered: viewModel.dragEntered(slot.playlistId)
                    onDropped: drop => {
                        viewModel.dropped()
                        drop.accept(Qt.MoveAction)
                    }
                }

                PlaylistRow {
                    id: card
                    objectName: "playlistCard"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: slot.width
                    name: slot.name
                    countText: slot.countText
                    coverUrl: slot.coverUrl
                    Drag.active: dragArea.drag.active
                    Drag.keys: ["text/plain"]
                    Drag.mimeData: { "text/plain": slot.playlistId }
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

                MouseArea {
                    id: dragArea
                    objectName: "playlistDragArea"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    preventStealing: true
                    drag.target: card
                    drag.axis: Drag.YAxis
                    drag.onActiveChanged: {
                        if (drag.active)
                            viewModel.dragStarted(slot.playlistId)
                        else
                            viewModel.dragEnded()
                    }
                    onReleased: {
                        if (card.Drag.active)
                            card.Drag.drop()
                    }
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton)
                            root.openMenu(slot.playlistId, slot.isDefault)
                        else
                            root.openPlaylist(slot.playlistId)
                    }
                    onPressAndHold: mouse => {
                        if (!drag.active)
                            root.openMenu(slot.playlistId, slot.isDefault)
                    }
                }
                // The row's menu without a right click or a long press.
                IconButton {
                    id: rowMenuButton
                    side: 36
                    radius: Theme.radiusL
                    fill: Theme.veltuneCardBG
                    objectName: "playlistMenuButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 36
                    anchors.verticalCenter: card.verticalCenter
                    visible: !dragArea.drag.active
                    symbol: "ellipsis"
                    iconSize: Theme.iconM
                    text: "歌单操作：" + slot.name
                    background: Item {}
                    onClicked: root.openMenu(slot.playlistId, slot.isDefault, rowMenuButton)
                }
            }
        }
    }

    // ---- Menus ----
    ThemedMenu {
        id: sortMenu
        objectName: "sortMenu"
        Instantiator {
            model: viewModel.sortLabels
            delegate: ThemedMenuItem {
                required property int index
                required property string modelData
                objectName: "sortEntry_" + index
                text: modelData
                pick: true
                chosen: viewModel.sortIndex === index
                onTriggered: viewModel.chooseSort(index)
            }
            onObjectAdded: (index, object) => sortMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => sortMenu.removeItem(object)
        }
    }

    ThemedMenu {
        id: playlistMenu
        objectName: "playlistMenu"
        property string playlistId
        property bool isDefault: false
        ThemedMenuItem {
            objectName: "menuRename"
            text: "重命名"
            icon.source: ShellUtils.iconSource("pencil")
            onTriggered: viewModel.beginRename(playlistMenu.playlistId)
        }
        ThemedMenuItem {
            objectName: "menuExport"
            text: "导出 (.lxmc)"
            icon.source: ShellUtils.iconSource("square.and.arrow.up")
            onTriggered: viewModel.exportPlaylist(playlistMenu.playlistId)
        }
        ThemedMenuItem {
            objectName: "menuDelete"
            text: "删除"
            icon.source: ShellUtils.iconSource("trash")
            visible: !playlistMenu.isDefault
            height: visible ? implicitHeight : 0
            onTriggered: viewModel.deletePlaylist(playlistMenu.playlistId)
        }
    }

    // ---- File pickers ----
    Connections {
        target: viewModel
        function onActiveSheetChanged() {
            if (!root.pickersEnabled)
                return
            if (viewModel.activeSheet === FavoritesViewModel.ImportPlaylists) {
                importDialog.open()
            } else if (viewModel.activeSheet === FavoritesViewModel.ExportPlaylists) {
                const suggested = viewModel.exportSuggestedUrl.toString()
                exportDialog.currentFolder = suggested.substring(0, suggested.lastIndexOf("/"))
                exportDialog.suggestedName = decodeURIComponent(suggested.substring(suggested.lastIndexOf("/") + 1))
                exportDialog.open()
            }
        }
    }
    FileChooser {
        id: importDialog
        objectName: "importDialog"
        title: "导入歌单"
        mode: FileChooser.OpenOne
        nameFilters: ["洛雪歌单 (*.lxmc)", "所有文件 (*)"]
        onAccepted: urls => viewModel.importPicked(urls[0])
        onRejected: viewModel.cancelImport()
    }
    FileChooser {
        id: exportDialog
        objectName: "exportDialog"
        title: "导出歌单"
        mode: FileChooser.Save
        nameFilters: ["洛雪歌单 (*.lxmc)"]
        onAccepted: urls => viewModel.exportSaveTo(urls[0], exportDialog.currentFolder)
        onRejected: viewModel.exportCancelled()
    }

    // ---- Dialogs ----
    Binding { target: createDialog; property: "presented"; value: viewModel.showCreateDialog }
    Binding { target: renameDialog; property: "presented"; value: viewModel.showRenameDialog }
    Connections {
        target: viewModel
        function onCreateDialogChanged() {
            if (viewModel.showCreateDialog)
                createDialog.text = viewModel.newPlaylistName
        }
        function onRenameDialogChanged() {
            if (viewModel.showRenameDialog)
                renameDialog.text = viewModel.renameText
        }
    }

    TextInputDialog {
        id: createDialog
        objectName: "createDialog"
        title: "创建歌单"
        message: "请输入新歌单的名称"
        placeholder: "歌单名称"
        confirmTitle: "创建"
        onTextChanged: viewModel.newPlaylistName = text
        onConfirmed: viewModel.confirmCreate()
        onPresentedChanged: if (!presented && viewModel.showCreateDialog) viewModel.cancelCreate()
    }

    TextInputDialog {
        id: renameDialog
        objectName: "renameDialog"
        title: "重命名歌单"
        message: "请输入新的名称"
        placeholder: "歌单名称"
        confirmTitle: "保存"
        onTextChanged: viewModel.renameText = text
        onConfirmed: viewModel.confirmRename()
        onPresentedChanged: if (!presented && viewModel.showRenameDialog) viewModel.cancelRename()
    }

    VeltuneDialog {
        id: errorAlert
        objectName: "errorAlert"
        presented: viewModel.showErrorAlert
        title: "操作失败"
        message: viewModel.errorAlertMessage
        onDismissRequested: viewModel.dismissErrorAlert()
        onAcceptRequested: viewModel.dismissErrorAlert()
        // A failed export keeps its copy: the picker comes back for another place.
        onPresentedChanged: {
            if (!presented && root.pickersEnabled && !viewModel.isBusy
                    && viewModel.activeSheet === FavoritesViewModel.ExportPlaylists)
                exportDialog.open()
        }
        DialogButton {
            objectName: "errorAlertOk"
            width: parent.width
            text: "知道了"
            fill: Theme.veltunePink
            textColor: "white"
            onClicked: viewModel.dismissErrorAlert()
        }
    }
}
