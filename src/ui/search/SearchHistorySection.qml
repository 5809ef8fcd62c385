pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell
import Tavrin.Search

// The stored search terms as chips: a tap searches again, long press or right click deletes one,
// the bin clears them all.
Flickable {
    id: section
    objectName: "historySection"
    required property SearchViewModel viewModel
    signal termChosen()

    clip: true
    contentHeight: column.height + 16
    boundsBehavior: Flickable.StopAtBounds

    // As many columns of at least 140 as fit, 10 apart.
    readonly property int columns: Math.max(1, Math.floor((width - 32 + 10) / 150))
    readonly property real chipWidth: (width - 32 - (columns - 1) * 10) / columns

    Column {
        id: column
        x: 16
        width: section.width - 32
        spacing: Theme.spacingXl

        Item {
            width: parent.width
            height: Math.max(historyTitle.implicitHeight, clearAll.implicitHeight)
            Label {
                id: historyTitle
                anchors.verticalCenter: parent.verticalCenter
                text: "历史搜索"
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.veltuneText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                id: clearAll
                objectName: "clearHistoryButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                symbol: "trash"
                iconColor: Theme.veltuneSubText
                Accessible.name: "清空历史搜索"
                onClicked: section.viewModel.clearHistory()
            }
        }

        Flow {
            width: parent.width
            spacing: Theme.spacingMl
            Repeater {
                model: section.viewModel.historyChips
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    required property int index
                    objectName: "historyChip_" + index
                    width: section.chipWidth
                    implicitHeight: chipLabel.implicitHeight + 20
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.onPressAction: chip.clicked()
                    onClicked: {
                        section.viewModel.searchHistoryTerm(chip.modelData.term)
                        section.termChosen()
                    }
                    onPressAndHold: chipMenu.popup()
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: chipMenu.popup()
                    }
                    background: Rectangle { radius: Theme.radiusXl; color: Theme.veltuneCardBG }
                    contentItem: Label {
                        id: chipLabel
                        leftPadding: Theme.spacingL
                        rightPadding: Theme.spacingL
                        text: chip.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.fontSmall
                        color: Theme.veltuneText
                    }
                    ThemedMenu {
                        id: chipMenu
                        objectName: "historyChipMenu"
                        ThemedMenuItem {
                            objectName: "deleteHistoryItem"
                            text: "删除"
                            icon.source: ShellUtils.iconSource("trash")
                            onTriggered: section.viewModel.removeHistory(chip.modelData.term)
                        }
                    }
                }
            }
        }
    }
}
