pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Tools

// "本地媒体库": the audio files copied into the app's library folder, an import button and a
// row per song; a tap plays the whole library from that row.
Rectangle {
    id: root
    objectName: "localMediaLibraryScreen"
    color: Theme.veltuneDarkBG

    property LocalMediaLibraryViewModel viewModel: LocalMediaLibraryViewModel {}
    readonly property LocalMediaLibraryViewModel vm: root.viewModel

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingMl

        SettingsPageHeader {
            Layout.fillWidth: true
            title: "本地媒体库"
            canGoBack: root.StackView.view !== null && root.StackView.view.depth > 1
            onBackRequested: root.StackView.view.pop()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            spacing: Theme.spacingM
            Text {
                objectName: "countText"
                text: root.vm.countText
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontFootnote
                color: Theme.veltuneSubText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            BusyIndicator {
                objectName: "libraryBusy"
                visible: root.vm.isBusy
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                Accessible.role: Accessible.Indicator
                Accessible.name: "正在读取"
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: importButton
                objectName: "importButton"
                text: "导入本地音频"
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: picker.open()
                leftPadding: Theme.spacingL
                rightPadding: Theme.spacingL
                topPadding: Theme.spacingM
                bottomPadding: Theme.spacingM
                contentItem: Text {
                    text: importButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontFootnote
                    font.weight: Font.DemiBold
                    color: "white"
                }
                background: Rectangle {
                    radius: Theme.radiusMl
                    color: Qt.alpha(Theme.veltunePink, importButton.pressed ? 0.8 : 1)
                }
            }
        }

        ListView {
            id: list
            objectName: "songList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spacingMl
            model: root.vm.songs
            boundsBehavior: Flickable.StopAtBounds
            bottomMargin: Theme.spacingXxl
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "本地歌曲"
            // A plain item with a tap handler: a button would announce itself as a button, not
            // as an entry of the list.
            delegate: Rectangle {
                id: row
                required property int index
                required property string title
                required property string artist
                objectName: "songRow_" + index
                x: 16
                width: list.width - 32
                height: rowLayout.implicitHeight + 24
                radius: Theme.radiusL
                color: tap.pressed ? Qt.darker(Theme.veltuneCardBG, Theme.dark ? 0.8 : 1.05) : Theme.veltuneCardBG
                Accessible.role: Accessible.ListItem
                Accessible.name: title + " " + artist
                Accessible.onPressAction: root.vm.play(row.index)
                // Reachable by keyboard as the button was: Tab, then Space or Return.
                activeFocusOnTab: true
                border.width: activeFocus ? 2 : 0
                border.color: Theme.veltunePink
                Keys.onSpacePressed: root.vm.play(row.index)
                Keys.onReturnPressed: root.vm.play(row.index)
                TapHandler {
                    id: tap
                    onTapped: root.vm.play(row.index)
                }
                Item {
                    anchors.fill: parent
                    RowLayout {
                        id: rowLayout
                        anchors.fill: parent
                        anchors.margins: Theme.spacingL
                        spacing: Theme.spacingL
                        Rectangle {
                            Layout.preferredWidth: 36
                            Layout.preferredHeight: 36
                            radius: Theme.radiusM
                            color: Qt.alpha(Theme.veltunePink, 0.15)
                            SymbolIcon {
                                anchors.centerIn: parent
                                symbol: "music.note"
                                size: Theme.iconMl
                                color: Theme.veltunePink
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: Theme.spacingXs
                            Text {
                                objectName: "nameText"
                                width: parent.width
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Theme.fontSubheadline
                                color: Theme.veltuneText
                            }
                            Text {
                                objectName: "artistText"
                                width: parent.width
                                text: row.artist
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Theme.fontCaption
                                color: Theme.veltuneSubText
                            }
                        }
                        SymbolIcon {
                            symbol: "play.fill"
                            size: Theme.iconS
                            color: Theme.veltuneSubText
                        }
                    }
                }
            }
        }
    }

    LocalAudioPicker {
        id: picker
        nameFilters: root.vm.nameFilters
        onPicked: urls => root.vm.importFiles(urls)
    }
}
