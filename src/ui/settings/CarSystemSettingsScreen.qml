pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Settings

// "车载与系统": the lock-screen lyric switch and the skip interval of the desktop's media
// controls. Both read the player and write through it.
Rectangle {
    id: root
    objectName: "carSystemSettingsScreen"
    color: Theme.veltuneDarkBG

    property CarSystemSettingsViewModel viewModel: CarSystemSettingsViewModel {}
    readonly property CarSystemSettingsViewModel vm: root.viewModel

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SettingsPageHeader {
            Layout.fillWidth: true
            title: "车载与系统"
            canGoBack: root.StackView.view !== null && root.StackView.view.depth > 1
            onBackRequested: root.StackView.view.pop()
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.height + 32
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: Theme.spacingXxl

                SettingsCard {
                    width: parent.width
                    title: "系统控制"
                    enabled: root.vm.available
                    SettingsSwitchRow {
                        objectName: "lockScreenLyricsRow"
                        label: "锁屏显示歌词"
                        value: root.vm.lockScreenLyricsEnabled
                        onToggledTo: on => root.vm.lockScreenLyricsEnabled = on
                    }
                    SettingsDivider {}
                    Column {
                        x: 16
                        width: parent.width - 32
                        topPadding: Theme.spacingXl
                        bottomPadding: Theme.spacingXl
                        spacing: Theme.spacingMl
                        RowLayout {
                            width: parent.width
                            Text {
                                Layout.fillWidth: true
                                text: "快进/快退步长"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCallout
                                color: Theme.veltuneText
                            }
                            Text {
                                objectName: "skipIntervalText"
                                text: root.vm.skipIntervalText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontFootnote
                                font.weight: Font.Medium
                                font.family: "monospace"
                                color: Theme.veltuneSubText
                            }
                        }
                        SettingsSlider {
                            id: skipSlider
                            objectName: "skipIntervalSlider"
                            width: parent.width
                            from: 5
                            to: 60
                            savedValue: root.vm.remoteSkipInterval
                            Accessible.name: "快进/快退步长"
                            Accessible.description: root.vm.skipIntervalText
                            onMoved: root.vm.remoteSkipInterval = value
                        }
                    }
                }

                Rectangle {
                    width: parent.width
                    height: note.height + 24
                    radius: Theme.radiusMl
                    color: Qt.alpha(Theme.veltuneCardBG, 0.7)
                    Column {
                        id: note
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: Theme.spacingM
                        Text {
                            text: "说明"
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontFootnote
                            font.weight: Font.DemiBold
                            color: Theme.veltuneText
                        }
                        Text {
                            objectName: "explanationText"
                            width: parent.width
                            text: "设置会作用于桌面的媒体控制（MPRIS）：开启锁屏显示歌词后，锁屏、通知区域和其他播放控件在专辑一栏显示当前歌词；媒体控制发来的快进、快退命令按所设步长跳转。"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.fontCaption
                            color: Theme.veltuneSubText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
