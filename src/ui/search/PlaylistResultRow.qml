pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// One playlist result: cover, title, author and size, platform badge.
AbstractButton {
    id: control
    required property int index
    required property string title
    required property string subtitle
    required property string coverUrl
    required property string badge
    signal tapped()

    objectName: "playlistRow"
    implicitHeight: 88
    leftInset: 16
    rightInset: 16
    leftPadding: 32
    rightPadding: 32
    topPadding: Theme.spacingXl
    bottomPadding: Theme.spacingXl
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.onPressAction: control.clicked()
    // Return activates a row as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    onClicked: control.tapped()

    background: Rectangle { radius: Theme.radiusL; color: Theme.veltuneCardBG }
    contentItem: RowLayout {
        spacing: Theme.spacingXl
        RemoteImage {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            url: control.coverUrl
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusM
                color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "music.note.list"
                    size: Theme.iconXl
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.7)
                }
            }
        }
        ColumnLayout {
            // Grows into the free width and no further, so a long title is elided, not pushed past the buttons.
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            spacing: Theme.spacingS
            Label {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: control.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontCallout
                font.weight: Font.Medium
                color: Theme.veltuneText
            }
            Label {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: control.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontFootnote
                color: Theme.veltuneSubText
            }
        }
        SourceBadge { text: control.badge }
    }
}
