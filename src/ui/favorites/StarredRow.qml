pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// A starred platform playlist or rank list: cover, title, source badge, author and a chevron.
// An entry of an unknown platform is shown dimmed with a note; it opens nothing.
AbstractButton {
    id: root
    property string title
    property string badge
    property string subtitle
    property string coverUrl
    property bool available: true

    implicitHeight: row.implicitHeight + 32
    opacity: available ? 1 : 0.55
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.description: root.available ? root.subtitle : "无法打开：不支持的音乐平台"
    Accessible.onPressAction: root.clicked()
    // Return activates a row as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    background: Rectangle {
        radius: 14
        color: Theme.veltuneCardBG
    }
    contentItem: Item {}

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spacingXl
        spacing: 14
        PlaylistCoverTile { url: root.coverUrl }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingS
            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontCallout
                font.weight: Font.DemiBold
                color: Theme.veltuneText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingXs
                Rectangle {
                    implicitWidth: badgeText.implicitWidth + 8
                    implicitHeight: badgeText.implicitHeight + 2
                    radius: Theme.radiusXs
                    color: Qt.rgba(1, 1, 1, 0.1)
                    border.width: Theme.dark ? 0 : 0.5
                    border.color: Qt.rgba(0, 0, 0, 0.15)
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: root.badge
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontTiny
                        font.bold: true
                        color: Theme.veltuneText
                    }
                }
                Text {
                    objectName: "starredSubtitle"
                    Layout.fillWidth: true
                    text: root.available ? root.subtitle : "不支持的音乐平台"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontFootnote
                    color: Theme.veltuneSubText
                }
            }
        }
        SymbolIcon {
            symbol: "chevron.right"
            size: Theme.iconS
            visible: root.available
            color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, Theme.veltuneSubText.a * 0.5)
        }
    }
}
