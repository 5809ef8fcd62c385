pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Settings

// "设置": the settings tab's root page, seven cards under a title that stays while they scroll.
// Every other settings page is pushed from here onto the tab's stack.
Rectangle {
    id: root
    objectName: "settingsScreen"
    color: Theme.veltuneDarkBG

    // Tests give their own view model; the app uses the default one.
    property SettingsViewModel viewModel: SettingsViewModel {}
    readonly property SettingsViewModel vm: root.viewModel


    // Called by the tab stack each time this page comes on screen.
    function appeared() {
        root.vm.appeared()
    }

    function open(page) {
        ShellNavigation.openSettingsPage(root, page)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            objectName: "screenTitle"
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingXxl
            Layout.bottomMargin: Theme.spacingMl
            text: "设置"
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontLargeTitle
            font.bold: true
            color: Theme.veltuneText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Flickable {
            id: scroller
            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: cards.height + 10 + 80
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: cards
                x: 16
                y: 10
                width: scroller.width - 32
                spacing: Theme.spacingXxxl

                SettingsCard {
                    objectName: "card_appearance"
                    width: parent.width
                    title: "外观"
                    SettingsMenuRow {
                        objectName: "themeRow"
                        label: "主题模式"
                        options: root.vm.themeLabels
                        currentIndex: root.vm.themeIndex
                        onChosen: index => root.vm.themeIndex = index
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row_themeSettings"
                        symbol: "paintpalette"
                        title: "主题设置"
                        onClicked: root.open(ShellNavigation.ThemePage)
                    }
                }

                SettingsCard {
                    objectName: "card_general"
                    width: parent.width
                    title: "通用"
                    SettingsNavRow {
                        objectName: "row_scriptLibrary"
                        symbol: "network"
                        title: "自定义源管理"
                        onClicked: ShellNavigation.openScriptLibrary(root)
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row_healthCenter"
                        visible: root.vm.showHiddenHealthCenter
                        enabled: root.vm.isScreenAvailable(ShellNavigation.settingsPageScreen(ShellNavigation.HealthCenterPage))
                        symbol: "waveform.path.ecg"
                        title: "音源健康检测中心"
                        onClicked: root.open(ShellNavigation.HealthCenterPage)
                    }
                    SettingsDivider { visible: root.vm.showHiddenHealthCenter }
                    SettingsNavRow {
                        objectName: "row_listeningReport"
                        enabled: root.vm.isScreenAvailable(ShellNavigation.settingsPageScreen(ShellNavigation.ListeningReportPage))
                        symbol: "chart.bar.xaxis"
                        title: "听歌报告与统计"
                        onClicked: root.open(ShellNavigation.ListeningReportPage)
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row_localLibrary"
                        enabled: root.vm.isScreenAvailable(ShellNavigation.settingsPageScreen(ShellNavigation.LocalLibraryPage))
                        symbol: "folder"
                        title: "本地媒体库"
                        onClicked: root.open(ShellNavigation.LocalLibraryPage)
                    }
                    SettingsDivider {}
                    SettingsNavRow {
                        objectName: "row_carSystem"
                        symbol: "car.fill"
                        title: "车载与系统"
                        onClicked: root.open(ShellNavigation.CarSystemPage)
                    }
                }

                SettingsCard {
                    objectName: "card_cache"
                    width: parent.width
                    title: "缓存"
                    Item {
                        width: parent.width
                        height: cacheRow.implicitHeight + 32
                        RowLayout {
                            id: cacheRow
                            anchors.fill: parent
                            anchors.margins: Theme.spacingXl
                            spacing: Theme.spacingXl
                            Item {
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    symbol: "internaldrive"
                                    size: Theme.iconMl
                                    color: Theme.veltunePink
                                }
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 3
                                Text {
                                    text: "拖动进度缓存"
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontCallout
                                    color: Theme.veltuneText
                                }
                                Text {
                                    objectName: "cacheSizeText"
                                    text: root.vm.cacheSizeText
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontCaption
                                    font.weight: Font.Medium
                                    color: Theme.veltuneSubText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: "拖动进度缓存 " + text
                                }
                            }
                            AbstractButton {
                                id: clearButton
                                objectName: "clearCacheButton"
                                text: "清除"
                                Accessible.role: Accessible.Button
                                Accessible.name: "清除拖动进度缓存"
                                Accessible.onPressAction: clicked()
                                onClicked: root.vm.showClearCacheDialog = true
                                leftPadding: Theme.spacingL
                                rightPadding: Theme.spacingL
                                topPadding: Theme.spacingM
                                bottomPadding: Theme.spacingM
                                contentItem: Text {
                                    text: clearButton.text
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontSmall
                                    font.weight: Font.DemiBold
                                    color: Theme.veltuneText
                                }
                                background: Rectangle {
                                    radius: Theme.radiusMl
                                    color: Qt.rgba(0, 0, 0, clearButton.pressed ? 0.2 : 0.1)
                                }
                            }
                        }
                    }
                }

                SettingsCard {
                    objectName: "card_credits"
                    width: parent.width
                    title: "鸣谢"
                    Column {
                        x: 16
                        width: parent.width - 32
                        topPadding: Theme.spacingXl
                        bottomPadding: Theme.spacingXl
                        spacing: Theme.spacingXl
                        CreditEntry { name: "LX Music"; note: "优秀的开源音乐软件，提供灵感与参考" }
                        SettingsDivider { strength: 0.2 }
                        CreditEntry { name: "JS 脚本作者"; note: "感谢所有为平台提供解析脚本的作者" }
                    }
                }

                SettingsCard {
                    objectName: "card_feedback"
                    width: parent.width
                    title: "反馈交流"
                    surface: false
                    Column {
                        width: parent.width
                        spacing: Theme.spacingL
                        AbstractButton {
                            id: groupButton
                            objectName: "feedbackGroupButton"
                            width: parent.width
                            text: "TG群交流"
                            Accessible.role: Accessible.Link
                            Accessible.name: text
                            Accessible.onPressAction: clicked()
                            onClicked: root.vm.openFeedbackGroup()
                            topPadding: Theme.spacingL
                            bottomPadding: Theme.spacingL
                            leftPadding: 14
                            rightPadding: 14
                            background: Rectangle { radius: Theme.radiusL; color: Theme.veltuneCardBG }
                            contentItem: RowLayout {
                                spacing: Theme.spacingMl
                                SymbolIcon { symbol: "paperplane.fill"; size: 16; color: Theme.veltunePink }
                                Text {
                                    Layout.fillWidth: true
                                    text: groupButton.text
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontSubheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.veltuneText
                                }
                                SymbolIcon { symbol: "arrow.up.right.square"; size: 14; color: Qt.alpha(Theme.veltuneText, 0.7) }
                            }
                        }
                        Text {
                            x: 4
                            width: parent.width - 8
                            text: "💡 TG 群可获取更多音源"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.fontCaption
                            color: Theme.veltuneSubText
                        }
                    }
                }

                SettingsCard {
                    objectName: "card_sponsor"
                    width: parent.width
                    title: "赞助"
                    surface: false
                    AbstractButton {
                        id: sponsorButton
                        objectName: "sponsorButton"
                        width: parent.width
                        text: "请作者喝杯咖啡 ☕"
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.description: "您的支持是持续更新的动力"
                        Accessible.onPressAction: clicked()
                        onClicked: root.vm.showSponsorDialog = true
                        padding: Theme.spacingXl
                        background: Rectangle { radius: Theme.radiusL; color: Theme.veltuneCardBG }
                        contentItem: RowLayout {
                            spacing: Theme.spacingL
                            SymbolIcon { symbol: "heart.fill"; size: 16; color: Theme.veltunePink }
                            Column {
                                Layout.fillWidth: true
                                spacing: Theme.spacingXxs
                                Text {
                                    text: sponsorButton.text
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontSubheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.veltuneText
                                }
                                Text {
                                    text: "您的支持是持续更新的动力"
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontCaption
                                    color: Theme.veltuneSubText
                                }
                            }
                            SymbolIcon { symbol: "qrcode"; size: 18; color: Qt.alpha(Theme.veltuneText, 0.5) }
                        }
                    }
                }

                SettingsCard {
                    objectName: "card_about"
                    width: parent.width
                    title: "关于"
                    Item {
                        width: parent.width
                        height: versionRow.implicitHeight + 32
                        RowLayout {
                            id: versionRow
                            anchors.fill: parent
                            anchors.margins: Theme.spacingXl
                            Text {
                                Layout.fillWidth: true
                                text: "当前版本"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCallout
                                color: Theme.veltuneText
                            }
                            Text {
                                objectName: "versionText"
                                text: root.vm.appVersion
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontSmall
                                color: Qt.alpha(Theme.veltuneText, 0.5)
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "当前版本 " + text
                                TapHandler {
                                    onTapped: root.vm.versionTapped()
                                }
                            }
                        }
                    }
                    SettingsDivider { strength: 0.2 }
                    AbstractButton {
                        id: checkButton
                        objectName: "checkUpdateButton"
                        width: parent.width
                        enabled: !root.vm.isCheckingUpdate
                        text: "检查更新"
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: if (checkButton.enabled) clicked()
                        onClicked: root.vm.checkForUpdates()
                        padding: Theme.spacingXl
                        background: Rectangle {
                            color: checkButton.pressed ? Qt.alpha(Theme.veltuneText, 0.06) : "transparent"
                        }
                        contentItem: RowLayout {
                            Text {
                                Layout.fillWidth: true
                                text: checkButton.text
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCallout
                                color: Theme.veltuneText
                            }
                            BusyIndicator {
                                objectName: "updateSpinner"
                                visible: root.vm.isCheckingUpdate
                                running: visible
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: 22
                                Accessible.role: Accessible.Indicator
                                Accessible.name: "正在检查更新"
                            }
                            SymbolIcon {
                                objectName: "updateChevron"
                                visible: !root.vm.isCheckingUpdate
                                symbol: "chevron.right"
                                size: Theme.iconS
                                color: Qt.alpha(Theme.gray, 0.5)
                            }
                        }
                    }
                }
            }
        }
    }

    component CreditEntry: Column {
        property string name
        property string note
        width: parent ? parent.width : 0
        spacing: Theme.spacingXs
        Accessible.role: Accessible.StaticText
        Accessible.name: name + " " + note
        Text {
            width: parent.width
            text: parent.name
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Qt.alpha(Theme.veltuneText, 0.9)
        }
        Text {
            width: parent.width
            text: parent.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Qt.alpha(Theme.veltuneText, 0.6)
        }
    }

    // The outcome of an update check.
    VeltuneDialog {
        id: updateAlert
        objectName: "updateAlert"
        presented: root.vm.showUpdateAlert && root.visible
        title: root.vm.alertTitle
        message: root.vm.alertMessage
        onDismissRequested: root.vm.dismissUpdateAlert()
        onAcceptRequested: {
            if (root.vm.alertSecondaryButton.length > 0)
                root.vm.openDownload()
            else
                root.vm.dismissUpdateAlert()
        }
        RowLayout {
            width: parent.width
            spacing: Theme.spacingMl
            DialogButton {
                objectName: "alertSecondaryButton"
                visible: root.vm.alertSecondaryButton.length > 0
                Layout.topMargin: Theme.spacingXs
                text: root.vm.alertSecondaryButton
                fill: Qt.rgba(0, 0, 0, 0.1)
                textColor: Theme.veltuneText
                onClicked: root.vm.dismissUpdateAlert()
            }
            DialogButton {
                objectName: "alertPrimaryButton"
                Layout.topMargin: Theme.spacingXs
                text: root.vm.alertPrimaryButton
                fill: Theme.veltunePink
                textColor: "white"
                onClicked: {
                    if (root.vm.alertSecondaryButton.length > 0)
                        root.vm.openDownload()
                    else
                        root.vm.dismissUpdateAlert()
                }
            }
        }
    }

    VeltuneDialog {
        id: clearCacheDialog
        objectName: "clearCacheDialog"
        presented: root.vm.showClearCacheDialog && root.visible
        title: "清除拖动进度缓存？"
        message: "将删除已缓存的音频文件（用于支持部分音源拖动进度）。下次遇到相关音源会重新缓存。"
        onDismissRequested: root.vm.showClearCacheDialog = false
        RowLayout {
            width: parent.width
            spacing: Theme.spacingMl
            DialogButton {
                objectName: "clearCacheCancelButton"
                text: "取消"
                fill: Qt.rgba(0, 0, 0, 0.1)
                textColor: Theme.veltuneText
                onClicked: root.vm.showClearCacheDialog = false
            }
            DialogButton {
                objectName: "clearCacheConfirmButton"
                text: "清除"
                fill: Qt.rgba(1, 0, 0, 0.85)
                textColor: "white"
                onClicked: root.vm.confirmClearCache()
            }
        }
    }

    VeltuneDialog {
        id: sponsorDialog
        objectName: "sponsorDialog"
        presented: root.vm.showSponsorDialog && root.visible
        title: "赞赏支持"
        message: "感谢您的支持，扫码即可赞赏 ❤️"
        onDismissRequested: root.vm.showSponsorDialog = false
        onAcceptRequested: root.vm.showSponsorDialog = false
        Column {
            width: parent.width
            topPadding: Theme.spacingM
            spacing: Theme.spacingXl
            Item {
                width: parent.width
                height: Math.min(220, width)
                Image {
                    id: qrImage
                    objectName: "sponsorImage"
                    anchors.centerIn: parent
                    width: Math.min(220, parent.width)
                    height: width
                    source: "qrc:/qt/qml/Tavrin/Settings/images/zs.png"
                    fillMode: Image.PreserveAspectFit
                    smooth: false
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "赞赏码"
                }
                Rectangle {
                    anchors.fill: qrImage
                    radius: Theme.radiusL
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.1)
                }
            }
            DialogButton {
                objectName: "sponsorCloseButton"
                width: parent.width
                text: "关闭"
                fontSize: 15
                fill: Qt.rgba(0, 0, 0, 0.1)
                textColor: Theme.veltuneText
                onClicked: root.vm.showSponsorDialog = false
            }
        }
    }
}
