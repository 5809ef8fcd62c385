pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Discover

// The rank lists of one platform, with a platform menu of its own that leaves the discover
// tab's platform alone. Loads when created and each time appeared() is called; a row opens
// the rank-list detail screen on the tab's stack.
Rectangle {
    id: root
    objectName: "rankListScreen"
    // The platform to start with (source code); empty: the discover tab's platform.
    property string initialSource
    // Inside the discover home its header already says "排行榜".
    property bool showsTitle: true
    readonly property alias viewModel: vm

    function appeared() { vm.appeared() }

    function openBoard(row) {
        ShellNavigation.openRankList(root, vm.boardDetail(row))
    }

    color: Theme.veltuneDarkBG

    RankListViewModel {
        id: vm
        initialSource: root.initialSource
    }
    Component.onCompleted: vm.appeared()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingL

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: root.showsTitle ? 20 : 8
            spacing: Theme.spacingM
            Label {
                objectName: "rankTitle"
                visible: root.showsTitle
                text: "排行榜"
                font.pixelSize: Theme.fontLargeTitle
                font.bold: true
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            PlatformMenuButton {
                objectName: "rankPlatformButton"
                names: vm.sourceNames
                currentIndex: vm.sourceIndex
                onChosen: index => vm.chooseSource(index)
            }
        }

        BusyIndicator {
            objectName: "rankSpinner"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingXl
            visible: vm.phase === RankListViewModel.Loading
            running: visible
            Accessible.name: "加载中"
        }

        ColumnLayout {
            objectName: "rankError"
            visible: vm.phase === RankListViewModel.Failed
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            Layout.topMargin: Theme.spacingXxxl
            spacing: Theme.spacingMl
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "加载失败"
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.veltuneText
            }
            Label {
                objectName: "rankErrorText"
                Layout.fillWidth: true
                text: vm.errorText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.pixelSize: Theme.fontFootnote
                color: Theme.veltuneSubText
            }
            AbstractButton {
                objectName: "rankRetry"
                Layout.alignment: Qt.AlignHCenter
                leftPadding: Theme.spacingXl
                rightPadding: Theme.spacingXl
                topPadding: Theme.spacingMl
                bottomPadding: Theme.spacingMl
                text: "重试"
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: vm.retry()
                background: Rectangle { radius: Theme.radiusMl; color: Qt.alpha(Theme.veltunePink, 0.15) }
                contentItem: Label { text: "重试"; font.pixelSize: 15; color: Theme.veltunePink }
            }
        }

        ListView {
            id: boardList
            objectName: "rankBoardList"
            visible: vm.phase === RankListViewModel.Loaded
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.boards
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: "排行榜"
            delegate: AbstractButton {
                id: row
                required property int index
                required property string name
                required property string coverUrl
                objectName: "rankBoard_" + index
                width: boardList.width
                leftPadding: Theme.spacingXl
                rightPadding: Theme.spacingXl
                topPadding: Theme.spacingS
                bottomPadding: Theme.spacingS
                Accessible.role: Accessible.ListItem
                Accessible.name: name
                Accessible.onPressAction: row.clicked()
                // Return activates a row as Space does.
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                onClicked: root.openBoard(row.index)
                background: Rectangle { color: row.hovered ? Qt.alpha(Theme.veltuneText, 0.05) : Theme.veltuneDarkBG }
                contentItem: RowLayout {
                    spacing: Theme.spacingL
                    Item {
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        RemoteImage {
                            anchors.fill: parent
                            visible: row.coverUrl.length > 0
                            url: row.coverUrl
                            radius: Theme.radiusM
                            Rectangle { anchors.fill: parent; radius: Theme.radiusM; color: Theme.veltuneCardBG }
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: row.coverUrl.length === 0
                            radius: Theme.radiusM
                            color: Theme.veltuneCardBG
                            SymbolIcon { anchors.centerIn: parent; symbol: "chart.bar.fill"; size: 20; color: Theme.veltunePink }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSubheadline
                        font.weight: Font.Medium
                        color: Theme.veltuneText
                    }
                }
            }
        }

        // Keeps the header and a short content at the top.
        Item {
            Layout.fillHeight: true
            visible: !boardList.visible
        }
    }
}
