pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// One downloaded song: cover, title, artist, size, lyric badge; share and delete, or the
// selection mark in edit mode. The row of the song the player has is tinted.
Rectangle {
    id: row
    required property int index
    required property string title
    required property string artist
    required property string coverUrl
    required property string sizeText
    required property bool hasLyrics
    required property bool isCurrent
    required property bool isPlaying
    required property bool isSelected
    property bool editMode: false
    property real editAmount: editMode ? 1 : 0   // the screen's edit-mode spring

    signal tapped(int row)
    signal shareClicked(int row)
    signal deleteClicked(int row)

    objectName: "downloadedSong_" + index
    // A row that faded out on removal goes back to the pool at opacity 0: shown again, it is whole.
    ListView.onReused: opacity = 1
    implicitHeight: 76
    color: isCurrent ? Qt.alpha(Theme.veltunePink, 0.1) : "transparent"
    Accessible.role: Accessible.ListItem
    Accessible.name: title + " - " + artist
    Accessible.selected: isSelected
    Accessible.onPressAction: row.tapped(row.index)

    TapHandler { onTapped: row.tapped(row.index) }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingXl
        anchors.rightMargin: Theme.spacingXl
        spacing: 14

        Item {
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusM
                visible: row.coverUrl.length === 0
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.alpha(Theme.veltunePink, 0.3) }
                    GradientStop { position: 1; color: Qt.alpha(Theme.purple, 0.3) }
                }
                SymbolIcon { anchors.centerIn: parent; symbol: "music.note"; size: 18; color: Qt.alpha("white", 0.5) }
            }
            RemoteImage {
                anchors.fill: parent
                visible: row.coverUrl.length > 0
                url: row.coverUrl
                Rectangle { anchors.fill: parent; radius: Theme.radiusM; color: Qt.alpha("white", 0.1) }
            }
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
                font.weight: Font.Medium
                color: row.isCurrent ? Theme.veltunePink : Theme.veltuneText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingS
                Text {
                    Layout.maximumWidth: implicitWidth
                    Layout.fillWidth: true
                    text: row.artist
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontFootnote
                    color: Theme.veltuneSubText
                }
                Text {
                    visible: row.sizeText.length > 0
                    text: row.sizeText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption2
                    color: Qt.alpha(Theme.veltuneSubText, 0.7)
                }
                Rectangle {
                    readonly property color tint: row.hasLyrics ? "#34c759" : "#ff9500"
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: Theme.radiusS
                    color: Qt.alpha(tint, 0.12)
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: row.hasLyrics ? "已绑定歌词" : "未绑定歌词"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontTiny
                        font.bold: true
                        color: parent.tint
                    }
                }
            }
        }

        SymbolIcon {
            visible: row.editMode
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
                objectName: "shareSongButton"
                symbol: "square.and.arrow.up"
                iconSize: Theme.iconM
                iconColor: Theme.veltuneSubText
                fill: "transparent"
                side: 28
                Accessible.name: "分享"
                onClicked: row.shareClicked(row.index)
            }
            IconButton {
                radius: width / 2
                objectName: "deleteSongButton"
                symbol: "trash"
                iconSize: Theme.iconM
                iconColor: Theme.veltuneSubText
                fill: "transparent"
                side: 28
                Accessible.name: "删除"
                onClicked: row.deleteClicked(row.index)
            }
            SymbolIcon {
                visible: row.isCurrent && row.isPlaying
                symbol: "speaker.wave.2.fill"
                size: Theme.iconM
                color: Theme.veltunePink
                Accessible.role: Accessible.StaticText
                Accessible.name: "正在播放"
            }
        }
    }
}
