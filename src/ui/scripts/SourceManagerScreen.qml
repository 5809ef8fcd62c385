pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Scripts

// "自定义源管理": the script library as cards, the address and file imports and the
// auto-switch flag. Every opening builds a fresh view model that reads the stored library.
Rectangle {
    id: root
    objectName: "sourceManagerScreen"
    color: Theme.veltuneDarkBG

    // Tests give their own view model; the app uses the default one.
    property SourceManagerViewModel viewModel: SourceManagerViewModel {}
    readonly property SourceManagerViewModel vm: root.viewModel
    // Set by the stack that pushed this screen; shows the back button.
    property bool canGoBack: StackView.view !== null && StackView.view.depth > 1
    signal backRequested()

    readonly property color green: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: stays while the area below scrolls.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingXxl
            Layout.bottomMargin: Theme.spacingXxl
            spacing: Theme.spacingXl
            AbstractButton {
                objectName: "backButton"
                visible: root.canGoBack
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                Accessible.role: Accessible.Button
                Accessible.name: "返回"
                Accessible.onPressAction: clicked()
                onClicked: {
                    root.backRequested()
                    if (root.StackView.view)
                        root.StackView.view.pop()
                }
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "chevron.left"
                        size: Theme.iconXl
                        color: Theme.veltuneText
                    }
                }
            }
            Text {
                objectName: "screenTitle"
                text: "自定义源管理"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontTitle2
                font.bold: true
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
        }

        Flickable {
            id: scroller
            objectName: "sourceScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.height + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: content
                x: 16
                width: scroller.width - 32
                spacing: Theme.spacingXxxl

                // Section "已导入源".
                Column {
                    width: parent.width
                    spacing: Theme.spacingL
                    SectionTitle { text: "已导入源" }

                    Rectangle {
                        objectName: "emptyState"
                        visible: root.vm.sources.count === 0
                        width: parent.width
                        height: emptyColumn.height + 120
                        radius: Theme.radiusL
                        color: Theme.veltuneCardBG
                        Column {
                            id: emptyColumn
                            anchors.centerIn: parent
                            spacing: Theme.spacingM
                            SymbolIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                symbol: "square.dashed"
                                size: 30
                                color: Qt.alpha(Theme.veltuneText, 0.2)
                            }
                            Text {
                                text: "暂无自定义源"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontSmall
                                color: Qt.alpha(Theme.veltuneText, 0.4)
                            }
                        }
                    }

                    Repeater {
                        objectName: "scriptCards"
                        model: root.vm.sources
                        delegate: ScriptCard {
                            width: content.width
                            onToggleRequested: root.vm.toggleEnabled(scriptId)
                            onLocalNetworkAccessRequested: allowed => root.vm.setLocalNetworkAccess(scriptId, allowed)
                            onRenameRequested: {
                                root.vm.beginRename(scriptId)
                                renameDialog.text = root.vm.renameOriginalName
                            }
                            onDeleteRequested: root.vm.requestDelete(scriptId)
                        }
                    }
                }

                // Section "添加新源".
                Column {
                    width: parent.width
                    spacing: Theme.spacingL
                    SectionTitle { text: "添加新源" }

                    Rectangle {
                        width: parent.width
                        height: addressRow.implicitHeight + 28
                        radius: Theme.radiusMl
                        color: Theme.veltuneCardBG
                        RowLayout {
                            id: addressRow
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: Theme.spacingL
                            SymbolIcon { symbol: "link"; size: 18; color: Theme.veltuneSubText }
                            TextField {
                                id: addressField
                                objectName: "addressField"
                                Layout.fillWidth: true
                                text: root.vm.remoteUrl
                                onTextEdited: root.vm.remoteUrl = text
                                placeholderText: "输入脚本 URL（支持 GitHub）"
                                placeholderTextColor: Theme.veltuneSubText
                                color: Theme.veltuneText
                                selectionColor: Theme.veltunePink
                                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
                                background: null
                                padding: 0
                                Accessible.name: "输入脚本 URL（支持 GitHub）"
                                onAccepted: root.vm.importFromRemoteUrl()
                            }
                        }
                    }

                    RowLayout {
                        width: parent.width
                        spacing: Theme.spacingL
                        ImportButton {
                            objectName: "urlImportButton"
                            Layout.fillWidth: true
                            enabled: root.vm.canImportFromUrl
                            busy: root.vm.isLoading
                            symbol: "arrow.down.circle"
                            text: root.vm.isLoading ? "导入中..." : "从 URL 导入"
                            fill: root.vm.remoteUrl.length === 0 ? Theme.veltuneCardBG : Theme.veltunePink
                            textColor: root.vm.remoteUrl.length === 0 ? Theme.veltuneSubText : "white"
                            onClicked: root.vm.importFromRemoteUrl()
                        }
                        ImportButton {
                            objectName: "fileImportButton"
                            Layout.fillWidth: true
                            symbol: "doc.text"
                            text: "本地文件"
                            fill: Theme.veltuneCardBG
                            textColor: Theme.veltuneText
                            onClicked: filePicker.open()
                        }
                    }
                }

                Rectangle {
                    width: parent.width
                    height: autoSwitch.implicitHeight + 24
                    radius: Theme.radiusL
                    color: Theme.veltuneCardBG
                    Switch {
                        id: autoSwitch
                        objectName: "autoSwitch"
                        anchors.fill: parent
                        anchors.margins: Theme.spacingL
                        checked: root.vm.isAutoSwitchEnabled
                        onToggled: root.vm.isAutoSwitchEnabled = checked
                        Accessible.name: "自动切换音源"
                        Accessible.onPressAction: {
                            autoSwitch.toggle()
                            autoSwitch.toggled()
                        }
                        contentItem: Text {
                            text: "自动切换音源"
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontCallout
                            color: Theme.veltuneText
                            verticalAlignment: Text.AlignVCenter
                            rightPadding: autoSwitch.indicator.width + 8
                        }
                        indicator: Rectangle {
                            x: autoSwitch.width - width
                            y: (autoSwitch.height - height) / 2
                            implicitWidth: 50
                            implicitHeight: 30
                            radius: 15
                            color: autoSwitch.checked ? Theme.veltunePink : Qt.alpha(Theme.veltuneText, 0.15)
                            Rectangle {
                                x: autoSwitch.checked ? parent.width - width - 2 : 2
                                y: 2
                                width: 26
                                height: 26
                                radius: 13
                                color: "white"
                            }
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: Theme.spacingM
                    Hint { text: "💡 开启后，当当前音源播放失败时，将尝试自动搜索并切换到其他可用音源播放。" }
                    Hint { text: "💡 支持 GitHub 链接，会自动转换为 raw 格式；支持本地 .js 文件多选导入" }
                }
            }
        }
    }

    component SectionTitle: Text {
        leftPadding: Theme.spacingXs
        rightPadding: Theme.spacingXs
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        font.bold: true
        color: Theme.veltuneSubText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component Hint: Text {
        width: parent ? parent.width : 0
        leftPadding: Theme.spacingXs
        rightPadding: Theme.spacingXs
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.veltuneSubText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component ImportButton: AbstractButton {
        id: button
        property string symbol
        property bool busy: false
        property color fill
        property color textColor
        implicitHeight: 24 + 20
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        // Qt 6.4 gives buttons no working accessible press action of their own.
        Accessible.onPressAction: if (button.enabled) button.clicked()
        background: Rectangle { radius: Theme.radiusMl; color: button.fill }
        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: Theme.spacingS
                BusyIndicator {
                    visible: button.busy
                    running: button.busy
                    width: 20
                    height: 20
                    scale: 0.8
                    anchors.verticalCenter: parent.verticalCenter
                    palette.dark: "white"
                }
                SymbolIcon {
                    visible: !button.busy
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: button.symbol
                    size: Theme.iconMl
                    color: button.textColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.text
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                    color: button.textColor
                }
            }
        }
    }

    FileChooser {
        id: filePicker
        objectName: "scriptFileChooser"
        title: "选择脚本文件"
        mode: FileChooser.OpenMany
        onAccepted: urls => root.vm.importFiles(urls)
    }

    // Dialogs, above everything else on the screen.
    VeltuneDialog {
        id: errorAlert
        objectName: "importErrorAlert"
        presented: root.vm.showImportError
        title: "导入失败"
        message: root.vm.importErrorMessage
        onDismissRequested: root.vm.dismissImportError()
        DialogButton {
            objectName: "errorOkButton"
            width: parent.width
            text: "好的"
            fill: Theme.veltunePink
            textColor: "white"
            Accessible.role: Accessible.Button
            Accessible.name: "好的"
            onClicked: root.vm.dismissImportError()
        }
    }

    // These two dialogs close themselves, which would end a plain binding: keep it alive.
    Binding { target: insecureDialog; property: "presented"; value: root.vm.showInsecureWarning }
    Binding { target: renameDialog; property: "presented"; value: root.vm.showRenameDialog }
    Binding { target: deleteDialog; property: "presented"; value: root.vm.showDeleteConfirm }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        title: "删除脚本？"
        message: root.vm.deleteConfirmMessage
        confirmTitle: "删除"
        confirmColor: "#FF3B30"
        onConfirmed: root.vm.confirmDelete()
        onPresentedChanged: if (!presented && root.vm.showDeleteConfirm) root.vm.cancelDelete()
    }

    ConfirmDialog {
        id: insecureDialog
        objectName: "insecureDialog"
        title: "使用不安全的连接？"
        message: "该地址使用 http（" + root.vm.insecureHost + "），下载的内容可能在途中被篡改，而脚本会在应用内运行。仅在信任该网络和来源时继续。"
        confirmTitle: "仍然下载"
        onConfirmed: root.vm.confirmInsecureDownload()
        onPresentedChanged: if (!presented && root.vm.showInsecureWarning) root.vm.cancelInsecureDownload()
    }

    ScriptImportConfirmDialog {
        presented: root.vm.showImportConfirm
        name: root.vm.pendingName
        version: root.vm.pendingVersion
        sourceCount: root.vm.pendingSourceCount
        origin: root.vm.pendingOrigin
        digest: root.vm.pendingDigest
        replaces: root.vm.pendingReplaces
        fromFile: root.vm.pendingFromFile
        originWarning: root.vm.pendingOriginWarning
        items: root.vm.pendingItems
        onAccepted: root.vm.confirmImport()
        onRejected: root.vm.cancelImport()
    }

    TextInputDialog {
        id: renameDialog
        objectName: "renameDialog"
        title: "重命名源"
        message: root.vm.renameOriginalName.length > 0 ? "原名称：" + root.vm.renameOriginalName : ""
        placeholder: "输入新名称"
        confirmTitle: "保存"
        cancelTitle: "取消"
        onConfirmed: root.vm.confirmRename(renameDialog.text)
        onPresentedChanged: if (!presented && root.vm.showRenameDialog) root.vm.cancelRename()
    }
}
