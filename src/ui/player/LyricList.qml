pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell
import Tavrin.Player

// The lyric page: the lines with the sung one highlighted; the player's cursor brings its line
// to the vertical centre; a tap on a line seeks there.
Item {
    id: root
    required property LyricListModel lyrics
    readonly property real lineWidth: root.lyrics.lineWidth(root.width)

    objectName: "lyricList"

    Text {
        objectName: "lyricEmptyText"
        anchors.centerIn: parent
        visible: root.lyrics.isEmpty
        text: root.lyrics.emptyText
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontLarge
        color: Theme.veltuneSubText
    }

    ListView {
        id: list
        objectName: "lyricView"
        anchors.fill: parent
        visible: !root.lyrics.isEmpty
        model: root.lyrics
        spacing: Theme.spacingXxl
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Room above the first line and below the last, so either can reach the centre.
        topMargin: Math.max(0, height / 2 - 40)
        bottomMargin: height / 2
        Accessible.role: Accessible.List
        Accessible.name: "歌词"

        delegate: Item {
            id: row
            required property int index
            required property string text
            required property string translation
            required property bool isCurrent
            width: list.width
            height: line.height
            clip: true
            // Lines fade out towards the top and bottom edges, except in the plain style.
            readonly property real centreY: row.y - list.contentY + row.height / 2
            opacity: root.lyrics.fadesEdges ? Math.max(0, Math.min(1, Math.min(centreY, list.height - centreY) / (list.height * 0.2)))
                                            : 1
            Accessible.role: Accessible.ListItem
            Accessible.name: row.text
            Accessible.onPressAction: root.lyrics.seekToLine(row.index)

            LyricLine {
                id: line
                anchors.horizontalCenter: parent.horizontalCenter
                lyrics: root.lyrics
                text: row.text
                translation: row.translation
                isCurrent: row.isCurrent
                lineWidth: root.lineWidth
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.lyrics.seekToLine(row.index)
            }
        }

        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentY"
            duration: Theme.animationDuration
            easing.type: Easing.OutQuad
        }
        function centre(row) {
            const from = contentY
            forceLayout()
            positionViewAtIndex(row, ListView.Center)
            // The row's own centre, within the scrollable range.
            const item = itemAtIndex(row)
            if (item) {
                const wanted = item.y + item.height / 2 - height / 2
                contentY = Math.max(originY - topMargin,
                                    Math.min(wanted, originY + contentHeight + bottomMargin - height))
            }
            const to = contentY
            if (Theme.animationDuration <= 0 || from === to)
                return
            contentY = from
            scrollAnimation.from = from
            scrollAnimation.to = to
            scrollAnimation.restart()
        }
        Connections {
            target: root.lyrics
            function onScrollRequested(row) { list.centre(row) }
        }
    }
}
