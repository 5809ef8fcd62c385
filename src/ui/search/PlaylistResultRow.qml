pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// One playlist result: cover, title, author and size, platform badge.
AbstractButton {
    id: control
    required property var row
    signal tapped()

    objectName: "playlistRow"
    implicitHeight: 88
    leftInset: 16
    rightInset: 16
    leftPadding: 32
    rightPadding: 32
    topPadding: 16
    bottomPadding: 16
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title
    onClicked: control.tapped()

    background: Rectangle { radius: 12; color: Theme.veltuneCardBG }
    contentItem: RowLayout {
        spacing: 16
        RemoteImage {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            url: control.row.coverUrl
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "music.note.list"
                    size: 22
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.7)
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                Layout.fillWidth: true
                text: control.row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.veltuneText
            }
            Label {
                Layout.fillWidth: true
                text: control.row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: Theme.veltuneSubText
            }
        }
        SourceBadge { text: control.row.badge }
    }
}
