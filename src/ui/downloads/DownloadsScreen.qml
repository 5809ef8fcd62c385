pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Downloads

// The downloads tab: downloaded songs and the raw files of the download folder.
Page {
    id: root
    objectName: "downloadsScreen"
    property alias viewModel: vm
    background: Rectangle { color: Theme.veltuneDarkBG }

    // The page appears: read the folder again (changes made outside the app show up).
    function appeared() { vm.refresh() }

    // Entering and leaving edit mode move along a 0.5 s spring without bounce: the header's
    // buttons and the rows' selection marks follow this amount.
    readonly property bool animates: Theme.animationDuration > 0
    property real editAmount: vm.isEditMode ? 1 : 0
    Behavior on editAmount {
        enabled: root.animates
        NumberAnimation { duration: root.animates ? 500 : 0; easing.type: Easing.OutCubic }
    }
    // The tab switch: a livelier spring (0.35 s, slightly under-damped) for the tab texts, their
    // underlines and the content.
    component TabSpring: NumberAnimation { duration: Theme.animationDuration > 0 ? 350 : 0; easing.type: Easing.OutBack; easing.overshoot: 0.8 }

    DownloadsViewModel {
        id: vm
        onShareRequested: url => share.fileUrl = url
            }

    component SquareButton: AbstractButton {
        id: square
        property string symbol
        implicitWidth: 36
        implicitHeight: 36
        Accessible.role: Accessible.Button
        Accessible.onPressAction: square.clicked()
        background: Rectangle { color: Theme.veltuneCardBG; radius: Theme.radiusL }
        contentItem: Item {
            SymbolIcon { anchors.centerIn: parent; symbol: square.symbol; size: 16 }
        }
    }
    component TextSquareButton: AbstractButton {
        id: textSquare
        implicitWidth: 50
        implicitHeight: 36
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: textSquare.clicked()
        background: Rectangle { color: Theme.veltuneCardBG; radius: Theme.radiusL }
        contentItem: Text {
            text: textSquare.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSmall
            font.bold: true
            color: Theme.veltuneText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingXxl
            Layout.bottomMargin: Theme.spacingM
            spacing: Theme.spacingM
            Text {
                text: "下载"
                textFormat: Text.PlainText
                font.pixelSize: 32
                font.bold: true
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            // Both button groups share one place, so that they cross-fade without moving.
            Item {
                implicitWidth: vm.isEditMode ? editGroup.implicitWidth : normalGroup.implicitWidth
                implicitHeight: 36
                RowLayout {
                    id: normalGroup
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingL
                    opacity: 1 - root.editAmount
                    visible: opacity > 0
                    // Only the current mode's buttons take clicks, also while the other fades.
                    enabled: !vm.isEditMode
                    SquareButton {
                        objectName: "importButton"
                        symbol: "plus"
                        enabled: !vm.isImporting
                        Accessible.name: "导入本地文件"
                        onClicked: importDialog.open()
                    }
                    TextSquareButton {
                        objectName: "editButton"
                        text: "编辑"
                        onClicked: vm.enterEditMode()
                    }
                    SquareButton {
                        id: sortButton
                        objectName: "sortButton"
                        symbol: "arrow.up.arrow.down"
                        Accessible.name: "排序"
                        onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                        ThemedMenu {
                            id: sortMenu
                            objectName: "sortMenu"
                            Repeater {
                                model: vm.sortOptions
                                delegate: ThemedMenuItem {
                                    required property string modelData
                                    objectName: "sortOption_" + modelData
                                    text: modelData
                                    pick: true
                                    chosen: modelData === vm.sortOption
                                    onTriggered: vm.chooseSortOption(modelData)
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    id: editGroup
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingL
                    opacity: root.editAmount
                    visible: opacity > 0
                    enabled: vm.isEditMode
                    AbstractButton {
                        id: deleteSelected
                        objectName: "deleteSelectedButton"
                        // A row tap shows or hides it at once. Leaving edit mode (cancel, batch
                        // delete) empties the selection, yet the button stays with its last count
                        // while it scales and fades out with the header.
                        property int lastCount: 0
                        readonly property bool leaving: !vm.isEditMode && root.editAmount > 0 && lastCount > 0
                        visible: vm.selectedCount > 0 || leaving
                        scale: 0.6 + 0.4 * root.editAmount
                        text: "删除(" + (vm.selectedCount > 0 ? vm.selectedCount : lastCount) + ")"
                        Connections {
                            target: vm
                            function onSelectionChanged() {
                                if (vm.selectedCount > 0)
                                    deleteSelected.lastCount = vm.selectedCount
                            }
                            function onEditModeChanged() {
                                if (vm.isEditMode)
                                    deleteSelected.lastCount = 0
                            }
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: deleteSelected.clicked()
                        leftPadding: Theme.spacingL
                        rightPadding: Theme.spacingL
                        topPadding: Theme.spacingM
                        bottomPadding: Theme.spacingM
                        background: Rectangle { color: "#ff3b30"; radius: Theme.radiusMl }
                        contentItem: Row {
                            spacing: Theme.spacingXs
                            SymbolIcon { symbol: "trash.fill"; size: 13; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: deleteSelected.text
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontFootnote
                                font.bold: true
                                color: "white"
                            }
                        }
                        onClicked: vm.askDeleteSelected()
                    }
                    TextSquareButton {
                        objectName: "cancelEditButton"
                        text: "取消"
                        onClicked: vm.cancelEditMode()
                    }
                }
            }
            Rectangle {
                objectName: "countBadge"
                visible: vm.songCount > 0 && !vm.isEditMode
                implicitWidth: Math.max(36, countText.implicitWidth + 12)
                implicitHeight: 36
                radius: Theme.radiusL
                color: Theme.veltuneCardBG
                Accessible.role: Accessible.StaticText
                Accessible.name: "已下载 " + vm.songCount + " 首"
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: String(vm.songCount)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSmall
                    font.bold: true
                    color: Theme.veltuneText
                }
            }
        }

        // Tab switch
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.bottomMargin: Theme.spacingL
            spacing: 0
            Repeater {
                model: vm.tabNames
                delegate: AbstractButton {
                    id: tabButton
                    required property string modelData
                    required property int index
                    readonly property bool selected: vm.selectedTab === index
                    property real amount: selected ? 1 : 0
                    Behavior on amount { enabled: root.animates; TabSpring {} }
                    readonly property real shown: Math.max(0, Math.min(1, amount))
                    objectName: "downloadsTab_" + index
                    Layout.fillWidth: true
                    implicitHeight: 32
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData
                    Accessible.selected: selected
                    Accessible.onPressAction: tabButton.clicked()
                    onClicked: vm.selectedTab = index
                    contentItem: Column {
                        spacing: Theme.spacingS
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabButton.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontSubheadline
                            font.bold: tabButton.selected
                            color: Qt.tint(Theme.veltuneSubText, Qt.alpha(Theme.veltunePink, tabButton.shown))
                        }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 20 * tabButton.amount
                            height: 3
                            radius: 1.5
                            color: Theme.veltunePink
                            opacity: tabButton.shown
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.spacingM
            implicitHeight: 1
            color: Qt.alpha(Theme.veltuneText, 0.06)
        }

        // Search
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.bottomMargin: Theme.spacingMl
            implicitHeight: 38
            radius: Theme.radiusMl
            color: Theme.veltuneCardBG
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingL
                anchors.rightMargin: Theme.spacingL
                spacing: Theme.spacingM
                SymbolIcon { symbol: "magnifyingglass"; size: 14; color: Theme.veltuneSubText }
                TextField {
                    id: searchField
                    objectName: "downloadsSearchField"
                    Layout.fillWidth: true
                    text: vm.searchText
                    placeholderText: vm.searchPlaceholder
                    placeholderTextColor: Theme.veltuneSubText
                    color: Theme.veltuneText
                    font.pixelSize: Theme.fontSmall
                    background: null
                    inputMethodHints: Qt.ImhNoPredictiveText
                    Accessible.name: placeholderText
                    onTextEdited: vm.searchText = text
                }
                AbstractButton {
                    id: clearButton
                    objectName: "clearSearchButton"
                    visible: vm.searchText.length > 0
                    implicitWidth: 22
                    implicitHeight: 22
                    Accessible.role: Accessible.Button
                    Accessible.name: "清除搜索"
                    Accessible.onPressAction: clearButton.clicked()
                    focusPolicy: Qt.NoFocus
                    contentItem: SymbolIcon { symbol: "xmark.circle.fill"; size: 15; color: Qt.alpha(Theme.veltuneSubText, 0.8) }
                    onClicked: {
                        vm.searchText = ""
                        searchField.forceActiveFocus()
                    }
                }
            }
        }

        Text {
            objectName: "importProgress"
            visible: vm.isImporting
            Layout.leftMargin: Theme.spacingXl
            Layout.bottomMargin: Theme.spacingS
            text: vm.importText
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            color: Theme.veltuneSubText
        }

        // Content
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: songList
                objectName: "downloadedSongsList"
                anchors.fill: parent
                opacity: vm.selectedTab === 0 ? 1 : 0
                Behavior on opacity { enabled: root.animates; TabSpring {} }
                visible: vm.showsList && opacity > 0
                clip: true
                model: vm.songs
                remove: rowRemoval
                displaced: rowDisplacement
                reuseItems: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Accessible.role: Accessible.List
                Accessible.name: "已下载的歌曲"
                delegate: DownloadSongDelegate {
                    width: songList.width
                    editMode: vm.isEditMode
                    editAmount: root.editAmount
                    onTapped: row => vm.tapSong(row)
                    onShareClicked: row => vm.shareSong(row)
                    onDeleteClicked: row => vm.askDeleteSong(row)
                }
            }
            ListView {
                id: fileList
                objectName: "rawFilesList"
                anchors.fill: parent
                opacity: vm.selectedTab === 1 ? 1 : 0
                Behavior on opacity { enabled: root.animates; TabSpring {} }
                visible: vm.showsList && opacity > 0
                clip: true
                model: vm.files
                remove: rowRemoval
                displaced: rowDisplacement
                reuseItems: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Accessible.role: Accessible.List
                Accessible.name: "下载目录中的文件"
                delegate: DownloadFileDelegate {
                    width: fileList.width
                    editMode: vm.isEditMode
                    editAmount: root.editAmount
                    onTapped: row => vm.tapFile(row)
                    onShareClicked: row => vm.shareFile(row)
                    onDeleteClicked: row => vm.askDeleteFile(row)
                }
            }

            Column {
                objectName: "emptyState"
                visible: !vm.showsList
                anchors.centerIn: parent
                width: parent.width - 80
                spacing: Theme.spacingXxl
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 120
                    height: 120
                    radius: 60
                    color: Qt.alpha(Theme.veltuneText, 0.05)
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: vm.emptyIcon
                        size: 50
                        color: Qt.alpha(Theme.veltuneSubText, 0.5)
                    }
                }
                Column {
                    width: parent.width
                    spacing: Theme.spacingM
                    Text {
                        objectName: "emptyTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: vm.emptyTitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontTitle3
                        font.weight: Font.DemiBold
                        color: Qt.alpha(Theme.veltuneText, 0.7)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: vm.emptySubtitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSmall
                        color: Theme.veltuneSubText
                    }
                }
            }
        }
    }

    // Deleted rows fade out and the rest close the gap, with the default animation.
    Transition {
        id: rowRemoval
        enabled: root.animates
        NumberAnimation { property: "opacity"; to: 0; duration: Theme.animationDuration }
    }
    Transition {
        id: rowDisplacement
        enabled: root.animates
        NumberAnimation { property: "y"; duration: Theme.animationDuration; easing.type: Easing.InOutQuad }
    }

    FileChooser {
        id: importDialog
        objectName: "importChooser"
        title: "导入本地文件"
        mode: FileChooser.OpenMany
        nameFilters: ["音频和歌词 (*.mp3 *.m4a *.flac *.wav *.aac *.ogg *.lrc *.txt)", "所有文件 (*)"]
        onAccepted: urls => vm.importFiles(urls)
    }
    ConfirmDialog {
        objectName: "deleteDownloadDialog"
        title: "删除"
        message: vm.deleteConfirmMessage
        confirmTitle: "删除"
        confirmColor: "red"
        presented: vm.showDeleteConfirm
        onConfirmed: vm.confirmDelete()
        onPresentedChanged: if (!presented && vm.showDeleteConfirm) vm.cancelDelete()
    }
    ShareDialog {
        id: share
        presented: sharesFile
        onCloseRequested: share.fileUrl = ""
        onToastRequested: message => vm.showToast(message)
    }
}
