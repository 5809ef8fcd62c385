pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// One file of the download folder: icon, display name, size and date; share and delete, or the
// selection mark in edit mode. The download index itself offers no delete.
Item {
    id: row
    required property int index
    required property string displayName
    required property string sizeText
    required property string dateText
    required property bool isAudio
    required property bool isProtected
    required property bool isSelected
    property bool editMode: false
    property real editAmount: editMode ? 1 : 0   // the screen's edit-mode spring

    signal tapped(int row)
    signal shareClicked(int row)
    signal deleteClicked(int row)

    objectName: "rawFile_" + index
    // A row that faded out on removal goes back to the pool at opacity 0: shown again, it is whole.
    ListView.onReused: opacity = 1
    implicitHeight: card.implicitHeight + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: displayName
    Accessible.selected: isSelected
    Accessible.onPressAction: row.tapped(row.index)

    Rectangle {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spacingXl
        anchors.rightMargin: Theme.spacingXl
        implicitHeight: 68
        radius: Theme.radiusL
        color: Qt.alpha(Theme.veltuneCardBG, 0.3)

        TapHandler { onTapped: row.tapped(row.index) }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingXl
            anchors.rightMargin: Theme.spacingXl
            spacing: 14
            Rectangle {
                readonly property color tint: row.isAudio ? Theme.veltunePink : "#007aff"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 22
                color: Qt.alpha(tint, 0.1)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: row.isAudio ? "music.note" : "doc.text"
                    size: Theme.iconL
                    color: parent.tint
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingXs
                Text {
                    Layout.fillWidth: true
                    text: row.displayName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontSubheadline
                    font.weight: Font.Medium
                    color: Theme.veltuneText
                }
                Text {
                    text: row.sizeText + "  •  " + row.dateText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    color: Theme.veltuneSubText
                }
            }
            SymbolIcon {
                visible: row.editMode && !row.isProtected
                opacity: row.editAmount
                symbol: row.isSelected ? "checkmark.circle.fill" : "circle"
                size: Theme.iconXl
                color: row.isSelected ? Theme.veltunePink : Theme.veltuneSubText
            }
            RowLayout {
                visible: !row.editMode
                opacity: 1 - row.editAmount
                spacing: Theme.spacingXl
                IconButton {
                    radius: width / 2
                    objectName: "shareFileButton"
                    symbol: "square.and.arrow.up"
                    iconSize: Theme.iconM
                    side: 28
                    fill: "transparent"
                    iconColor: Theme.veltuneSubText
                    Accessible.name: "分享"
                    onClicked: row.shareClicked(row.index)
                }
                IconButton {
                    radius: width / 2
                    objectName: "deleteFileButton"
                    visible: !row.isProtected
                    symbol: "trash"
                    iconSize: Theme.iconM
                    side: 28
                    fill: "transparent"
                    iconColor: Qt.alpha("#ff3b30", 0.7)
                    Accessible.name: "删除"
                    onClicked: row.deleteClicked(row.index)
                }
            }
        }
    }
}
