pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// One song of a user playlist: selection circle (edit mode), cover, title and artist, and the
// drag handle (sort mode) or the remove button (normal mode). Pink title while it plays.
Rectangle {
    id: root
    property string name
    property string artist
    property string coverUrl
    property bool playing: false
    property bool selected: false
    property bool editing: false
    property bool sorting: false

    signal removeClicked()

    implicitHeight: row.implicitHeight + 24
    color: root.playing && !root.editing ? Qt.rgba(Theme.veltunePink.r, Theme.veltunePink.g, Theme.veltunePink.b, 0.1)
                                         : Theme.veltuneDarkBG

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingXl
        anchors.rightMargin: Theme.spacingXl
        anchors.topMargin: Theme.spacingL
        anchors.bottomMargin: Theme.spacingL
        spacing: 14
        SymbolIcon {
            objectName: "selectionCircle"
            visible: root.editing
            Layout.preferredWidth: 24
            symbol: root.selected ? "checkmark.circle.fill" : "circle"
            size: Theme.iconL
            color: root.selected ? Theme.veltunePink : Theme.veltuneSubText
        }
        Item {
            implicitWidth: 52
            implicitHeight: 52
            RemoteImage {
                anchors.fill: parent
                visible: root.coverUrl.length > 0
                url: root.coverUrl
                radius: Theme.radiusMl
                Rectangle { anchors.fill: parent; radius: Theme.radiusMl; color: Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.05) }
            }
            Rectangle {
                anchors.fill: parent
                visible: root.coverUrl.length === 0
                radius: Theme.radiusMl
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "music.note"
                    size: Theme.iconMl
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(0, 0, 0, 0.3)
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            Text {
                objectName: "songName"
                Layout.fillWidth: true
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontCallout
                font.weight: Font.Medium
                color: root.playing ? Theme.veltunePink : Theme.veltuneText
            }
            Text {
                Layout.fillWidth: true
                text: root.artist
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontFootnote
                color: Theme.veltuneSubText
            }
        }
        SymbolIcon {
            objectName: "dragHandle"
            visible: root.sorting
            symbol: "line.3.horizontal"
            size: Theme.iconM
            color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, Theme.veltuneSubText.a * 0.8)
            Accessible.role: Accessible.Graphic
            Accessible.name: "拖动排序"
        }
        AbstractButton {
            id: removeButton
            objectName: "removeButton"
            visible: !root.sorting && !root.editing
            implicitWidth: 28
            implicitHeight: 28
            Accessible.role: Accessible.Button
            Accessible.name: "移出歌单"
            Accessible.onPressAction: removeButton.clicked()
            onClicked: root.removeClicked()
            contentItem: Item {
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "minus.circle"
                    size: Theme.iconMl
                    color: Theme.veltuneSubText
                }
            }
            background: null
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.06)
    }
}
