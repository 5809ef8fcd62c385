pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// One playlist of the square: cover, title (two lines at most), author, song count and plays.
AbstractButton {
    id: control
    required property int index
    required property string title
    required property string author
    required property string coverUrl
    required property int total
    required property string playCount

    objectName: "playlistCard_" + index
    implicitHeight: 124
    padding: Theme.spacingL
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.onPressAction: control.clicked()
    // Return activates a row as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Rectangle {
        radius: Theme.radiusM
        color: Theme.veltuneCardBG
        border.width: 1
        border.color: control.hovered ? Qt.alpha(Theme.veltunePink, 0.5) : Theme.dark ? "transparent" : Qt.rgba(0, 0, 0, 0.05)
    }
    contentItem: RowLayout {
        spacing: Theme.spacingL
        RemoteImage {
            id: cover
            Layout.preferredWidth: 100
            Layout.preferredHeight: 100
            Layout.alignment: Qt.AlignTop
            radius: Theme.radiusS
            url: control.coverUrl
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusS
                color: Qt.alpha(Theme.gray, 0.2)
                BusyIndicator {
                    objectName: "coverSpinner"
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    // Spins only while the picture is on its way; a failed load leaves the
                    // placeholder still.
                    running: cover.loading && !cover.loaded && control.visible
                    visible: running
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: Theme.spacingS
            Label {
                Layout.fillWidth: true
                text: control.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSubheadline
                font.weight: Font.Medium
                color: Theme.veltuneText
            }
            Label {
                Layout.fillWidth: true
                text: control.author
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCaption
                color: Theme.veltuneSubText
            }
            Row {
                Layout.topMargin: Theme.spacingXs
                spacing: Theme.spacingXl
                Row {
                    spacing: Theme.spacingXs
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "music.note"; size: 10; color: Theme.gray }
                    Label { text: control.total; font.pixelSize: 11; color: Theme.gray }
                }
                Row {
                    spacing: Theme.spacingXs
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "headphones"; size: 10; color: Theme.gray }
                    Label { text: control.playCount; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.gray }
                }
            }
        }
    }
}
