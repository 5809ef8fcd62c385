pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Settings

// "主题设置": every appearance setting, each control bound to the setting itself, which is
// stored as it changes. No save step.
Rectangle {
    id: root
    objectName: "themeSettingsScreen"
    color: Theme.veltuneDarkBG

    property ThemeSettingsViewModel viewModel: ThemeSettingsViewModel {}
    readonly property ThemeSettingsViewModel vm: root.viewModel
    readonly property PlayerAppearanceManager appearance: root.vm.appearance

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SettingsPageHeader {
            Layout.fillWidth: true
            title: "主题设置"
            canGoBack: root.StackView.view !== null && root.StackView.view.depth > 1
            onBackRequested: root.StackView.view.pop()
        }

        Flickable {
            id: scroller
            objectName: "themeScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.height + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: content
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: Theme.spacingXxl

                SettingsCard {
                    width: parent.width
                    title: "播放界面"
                    SettingsMenuRow {
                        objectName: "coverShapeRow"
                        label: "海报形状"
                        options: root.vm.coverShapeLabels
                        currentIndex: root.appearance.coverShape
                        onChosen: index => root.appearance.coverShape = index
                    }
                    SettingsDivider {}
                    SettingsMenuRow {
                        objectName: "presentationRow"
                        label: "播放页展示"
                        options: root.vm.playerPresentationLabels
                        currentIndex: root.appearance.playerPresentation
                        onChosen: index => root.appearance.playerPresentation = index
                    }
                    SettingsDivider {}
                    SettingsMenuRow {
                        objectName: "floatingPlayerRow"
                        label: "悬浮播放器"
                        options: root.vm.floatingPlayerLabels
                        currentIndex: root.appearance.floatingPlayerStyle
                        onChosen: index => root.appearance.floatingPlayerStyle = index
                    }
                    Column {
                        objectName: "capsuleRows"
                        width: parent.width
                        visible: root.vm.capsuleRowsShown
                        SettingsDivider {}
                        Column {
                            x: 16
                            width: parent.width - 32
                            topPadding: Theme.spacingXl
                            bottomPadding: Theme.spacingXl
                            spacing: Theme.spacingM
                            RowLayout {
                                width: parent.width
                                Text {
                                    Layout.fillWidth: true
                                    text: "胶囊高度偏移"
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontSubheadline
                                    color: Theme.veltuneText
                                }
                                Text {
                                    objectName: "capsuleOffsetText"
                                    text: root.vm.capsuleOffsetText
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontFootnote
                                    font.weight: Font.Medium
                                    color: Theme.veltuneSubText
                                }
                            }
                            SettingsSlider {
                                objectName: "capsuleOffsetSlider"
                                width: parent.width
                                from: -100
                                to: 100
                                savedValue: root.appearance.capsuleBottomOffset
                                Accessible.name: "胶囊高度偏移"
                                Accessible.description: root.vm.capsuleOffsetText
                                onMoved: root.appearance.capsuleBottomOffset = value
                            }
                        }
                        SettingsDivider {}
                        SettingsMenuRow {
                            objectName: "capsuleTimeRow"
                            label: "胶囊时间显示"
                            fontSize: 15
                            options: root.vm.capsuleTimeDisplayLabels
                            currentIndex: root.appearance.capsuleTimeDisplayStyle
                            onChosen: index => root.appearance.capsuleTimeDisplayStyle = index
                        }
                        SettingsDivider {}
                        SettingsSwitchRow {
                            objectName: "capsuleNextRow"
                            label: "显示下一曲按钮"
                            fontSize: 15
                            value: root.appearance.capsuleShowNextButton
                            onToggledTo: on => root.appearance.capsuleShowNextButton = on
                        }
                    }
                }

                SettingsCard {
                    width: parent.width
                    title: "发现页"
                    SettingsMenuRow {
                        objectName: "homeLandingRow"
                        label: "首页默认展示"
                        options: root.vm.homeLandingLabels
                        currentIndex: root.appearance.homeLandingStyle
                        onChosen: index => root.appearance.homeLandingStyle = index
                    }
                }

                SettingsCard {
                    width: parent.width
                    title: "底部导航"
                    SettingsSwitchRow {
                        objectName: "showHomeRow"
                        label: "显示 发现"
                        value: root.appearance.showHomeTab
                        onToggledTo: on => root.appearance.showHomeTab = on
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "showSearchRow"
                        label: "显示 搜索"
                        value: root.appearance.showSearchTab
                        onToggledTo: on => root.appearance.showSearchTab = on
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "showFavoritesRow"
                        label: "显示 收藏"
                        value: root.appearance.showFavoritesTab
                        onToggledTo: on => root.appearance.showFavoritesTab = on
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "showDownloadRow"
                        label: "显示 下载"
                        value: root.appearance.showDownloadTab
                        onToggledTo: on => root.appearance.showDownloadTab = on
                    }
                    SettingsDivider {}
                    Item {
                        width: parent.width
                        height: noteRow.implicitHeight + 24
                        RowLayout {
                            id: noteRow
                            anchors.fill: parent
                            anchors.leftMargin: Theme.spacingXl
                            anchors.rightMargin: Theme.spacingXl
                            anchors.topMargin: Theme.spacingL
                            anchors.bottomMargin: Theme.spacingL
                            spacing: Theme.spacingM
                            SymbolIcon { symbol: "info.circle"; size: 14; color: Theme.veltuneSubText }
                            Text {
                                Layout.fillWidth: true
                                text: "设置页固定显示，避免入口被隐藏。"
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.fontCaption
                                color: Theme.veltuneSubText
                            }
                        }
                    }
                }

                SettingsCard {
                    width: parent.width
                    title: "歌词样式"
                    SettingsMenuRow {
                        objectName: "lyricStyleRow"
                        label: "歌词显示风格"
                        options: root.vm.lyricDisplayLabels
                        currentIndex: root.appearance.lyricDisplayStyle
                        onChosen: index => root.appearance.lyricDisplayStyle = index
                    }
                    SettingsDivider {}
                    SettingsSwitchRow {
                        objectName: "autoTranslateLyricsRow"
                        label: "自动翻译外文歌词"
                        value: root.vm.autoTranslateLyrics
                        onToggledTo: on => root.vm.autoTranslateLyrics = on
                    }
                    Text {
                        width: parent.width
                        leftPadding: Theme.spacingXl
                        rightPadding: Theme.spacingXl
                        bottomPadding: Theme.spacingL
                        text: "开启后，没有译文的外文歌词会发送到网页翻译服务，译成中文显示在原句下方。"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontCaption
                        color: Theme.veltuneSubText
                    }
                    SettingsDivider {}
                    Item {
                        width: parent.width
                        height: 32 + 28
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: Theme.spacingXl
                            Text {
                                Layout.fillWidth: true
                                text: "歌词高亮颜色"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCallout
                                color: Theme.veltuneText
                            }
                            AbstractButton {
                                id: colorWell
                                objectName: "highlightColorWell"
                                Layout.preferredWidth: 28
                                Layout.preferredHeight: 28
                                Accessible.role: Accessible.Button
                                Accessible.name: "歌词高亮颜色"
                                Accessible.description: root.appearance.lyricHighlightColor.toString()
                                Accessible.onPressAction: clicked()
                                onClicked: {
                                    colorDialog.selectedColor = root.appearance.lyricHighlightColor
                                    colorDialog.open()
                                }
                                background: Rectangle {
                                    radius: width / 2
                                    color: root.appearance.lyricHighlightColor
                                    border.width: 2
                                    border.color: Qt.alpha(Theme.gray, 0.4)
                                }
                            }
                        }
                    }
                    SettingsDivider {}
                    Item {
                        width: parent.width
                        height: 24 + previewRow.implicitHeight
                        RowLayout {
                            id: previewRow
                            anchors.fill: parent
                            anchors.leftMargin: Theme.spacingXl
                            anchors.rightMargin: Theme.spacingXl
                            anchors.topMargin: Theme.spacingL
                            anchors.bottomMargin: Theme.spacingL
                            spacing: Theme.spacingMl
                            Rectangle {
                                objectName: "highlightPreview"
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                                radius: 7
                                color: root.appearance.lyricHighlightColor
                            }
                            Text {
                                Layout.fillWidth: true
                                text: "预览：当前歌词高亮颜色"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontFootnote
                                color: Theme.veltuneSubText
                            }
                        }
                    }
                }
            }
        }
    }

    // The desktop's colour picker, without opacity.
    ColorDialog {
        id: colorDialog
        title: "歌词高亮颜色"
        onAccepted: root.vm.pickHighlightColor(selectedColor)
    }
}
