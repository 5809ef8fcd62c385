pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The queue, current song marked; a tap plays the row and closes the sheet.
Item {
    id: root
    required property SongListModel queue
    required property string heading
    signal rowTapped(int row)

    Text {
        id: heading
        objectName: "queueHeading"
        x: 16
        y: 16
        text: root.heading
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontBody
        font.weight: Font.DemiBold
        color: Theme.veltuneText
    }
    ListView {
        id: list
        objectName: "queueList"
        anchors.fill: parent
        anchors.topMargin: heading.y + heading.height + 12
        clip: true
        model: root.queue
        Accessible.role: Accessible.List
        Accessible.name: root.heading
        delegate: AbstractButton {
            id: row
            required property int index
            required property string title
            required property string artist
            required property bool isCurrent
            objectName: "queueRow" + index
            width: list.width
            height: 48
            Accessible.role: Accessible.ListItem
            Accessible.name: title
            Accessible.selectable: true
            Accessible.selected: isCurrent
            Accessible.onPressAction: row.clicked()
            onClicked: root.rowTapped(row.index)
            background: Rectangle { color: row.pressed ? Qt.alpha(Theme.veltuneText, 0.06) : "transparent" }
            contentItem: Item {
                Item {
                    id: marker
                    x: 16
                    width: 20
                    height: parent.height
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: row.isCurrent
                        symbol: "waveform"
                        size: Theme.iconM
                        color: Theme.veltunePink
                    }
                    Text {
                        objectName: "queueNumber"
                        anchors.centerIn: parent
                        visible: !row.isCurrent
                        text: row.index + 1
                        font.pixelSize: Theme.fontCaption
                        color: Theme.veltuneSubText
                    }
                }
                Text {
                    id: artistText
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingXl
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width * 0.4)
                    horizontalAlignment: Text.AlignRight
                    text: row.artist
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontCaption
                    color: Theme.veltuneSubText
                }
                Text {
                    objectName: "queueTitle"
                    anchors.left: marker.right
                    anchors.leftMargin: Theme.spacingMl
                    anchors.right: artistText.left
                    anchors.rightMargin: Theme.spacingMl
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontCallout
                    color: row.isCurrent ? Theme.veltunePink : Theme.veltuneText
                }
            }
        }
    }
}
