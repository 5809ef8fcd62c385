pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Discover

// The songs played last, newest first: a tap plays the whole history from that row and opens
// the full player; the trash empties the history at once.
Item {
    id: root
    objectName: "recentPlaysScreen"
    readonly property alias vm: viewModel

    function leave() {
        const stack = root.StackView.view
        if (stack && stack.currentItem === root)
            stack.pop()
    }

    RecentPlaysViewModel { id: viewModel }

    Rectangle {
        anchors.fill: parent
        color: Theme.veltuneDarkBG
    }

    component HeaderButton: IconButton {
        side: 36
        radius: side / 2
        fill: down ? Qt.alpha(Theme.gray, 0.2) : "transparent"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingL
            HeaderButton {
                objectName: "backButton"
                symbol: "chevron.left"
                text: "返回"
                onClicked: root.leave()
            }
            Item { Layout.fillWidth: true }
            Text {
                text: "最近播放"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontLarge
                font.bold: true
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            HeaderButton {
                objectName: "clearButton"
                symbol: "trash"
                iconSize: Theme.iconMl
                iconColor: Theme.veltuneSubText
                text: "清空最近播放"
                onClicked: viewModel.clear()
            }
        }

        ColumnLayout {
            objectName: "emptyBlock"
            visible: viewModel.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacingXl
            Item { Layout.fillHeight: true }
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                symbol: "clock"
                size: 50
                color: Qt.alpha(Theme.veltuneSubText, 0.3 * Theme.veltuneSubText.a)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "暂无最近播放记录"
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSubheadline
                color: Theme.veltuneSubText
            }
            Item { Layout.fillHeight: true }
        }

        ListView {
            id: songList
            objectName: "songList"
            visible: !viewModel.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: visible
            clip: true
            bottomMargin: 100
            boundsBehavior: Flickable.StopAtBounds
            model: viewModel.songs
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "最近播放"

            delegate: AbstractButton {
                id: row
                required property int index
                required property string title
                required property string subtitle
                required property bool isCurrent
                objectName: "recentRow_" + index
                width: songList.width
                implicitHeight: rowContent.implicitHeight + 16
                text: title
                Accessible.role: Accessible.Button
                Accessible.name: title
                Accessible.description: subtitle
                Accessible.onPressAction: viewModel.playRow(row.index)
                // Return activates a row as Space does.
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                onClicked: viewModel.playRow(row.index)
                background: Rectangle {
                    color: row.down ? Qt.alpha(Theme.gray, 0.15) : "transparent"
                }
                contentItem: Item {
                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.leftMargin: Theme.spacingXl
                        anchors.rightMargin: Theme.spacingXl
                        spacing: Theme.spacingXl
                        Text {
                            Layout.preferredWidth: 30
                            horizontalAlignment: Text.AlignHCenter
                            text: row.index + 1
                            font.pixelSize: Theme.fontCallout
                            font.weight: Font.Medium
                            color: Theme.veltuneSubText
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spacingXs
                            Text {
                                Layout.fillWidth: true
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Theme.fontCallout
                                color: Theme.veltuneText
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Theme.fontCaption
                                color: Theme.veltuneSubText
                            }
                        }
                        SymbolIcon {
                            objectName: "nowPlayingMark"
                            visible: row.isCurrent
                            symbol: "chart.bar.fill"
                            size: Theme.iconMl
                            color: Theme.veltunePink
                        }
                    }
                }
            }
        }
    }
}
