pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// The card of one user playlist: cover with a soft shadow, name, song count and a chevron.
Rectangle {
    id: root
    property string name
    property string countText
    property string coverUrl

    implicitHeight: row.implicitHeight + 32
    radius: 14
    color: Theme.veltuneCardBG

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spacingXl
        spacing: 14
        Item {
            implicitWidth: 56
            implicitHeight: 56
            // A drawn stand-in for the phone's drop shadow: no shader effects here.
            Rectangle {
                x: 0
                y: 2
                width: 56
                height: 56
                radius: Theme.radiusL
                color: Qt.rgba(0, 0, 0, 0.12)
            }
            PlaylistCoverTile { url: root.coverUrl }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingS
            Text {
                objectName: "playlistName"
                Layout.fillWidth: true
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontCallout
                font.weight: Font.DemiBold
                color: Theme.veltuneText
            }
            Text {
                objectName: "playlistCount"
                Layout.fillWidth: true
                text: root.countText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontFootnote
                color: Theme.veltuneSubText
            }
        }
        // Room for the menu button the list lays over the row.
        Item {
            implicitWidth: 30
            implicitHeight: 1
        }
        SymbolIcon {
            symbol: "chevron.right"
            size: Theme.iconS
            color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, Theme.veltuneSubText.a * 0.5)
        }
    }
}
