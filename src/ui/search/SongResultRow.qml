pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// One song result: cover, name, artist and album with the source badge, heart, play state.
AbstractButton {
    id: control
    required property string songId
    required property string title
    required property string subtitle
    required property string coverUrl
    required property string sourceBadge
    required property bool isFavorite
    required property bool isCurrent
    required property bool isPlaying
    signal tapped()
    signal heartTapped()

    objectName: "songRow"
    implicitHeight: 80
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
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            url: control.coverUrl
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusM
                color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "music.note"
                    size: Theme.iconL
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
            RowLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: Theme.spacingS
                Label {
                    // As wide as its text, less when the badge would not fit.
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: control.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontFootnote
                    color: Theme.veltuneSubText
                }
                SourceBadge { id: badge; text: control.sourceBadge }
                Item { Layout.fillWidth: true }
            }
        }
        IconButton {
            objectName: "heartButton"
            symbol: control.isFavorite ? "heart.fill" : "heart"
            iconColor: control.isFavorite ? Theme.veltunePink
                                              : Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, 0.42)
            Accessible.name: control.isFavorite ? "取消收藏" : "收藏"
            onClicked: control.heartTapped()
        }
        SymbolIcon {
            objectName: "playStateIcon"
            symbol: control.isPlaying ? "pause.circle.fill" : "play.circle.fill"
            size: Theme.iconXxl
            color: control.isCurrent ? Theme.veltunePink
                                         : Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, 0.18)
        }
    }
}
