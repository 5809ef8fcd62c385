pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// A titled group of the settings pages: the caption, then its rows on one rounded surface (or,
// with surface off, rows that carry their own).
Column {
    id: root
    property string title
    property bool surface: true
    default property alias rows: body.data

    spacing: Theme.spacingL

    Text {
        x: 4
        width: root.width - 8
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        font.bold: true
        color: Theme.veltuneSubText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        width: root.width
        height: body.height
        radius: Theme.radiusL
        color: root.surface ? Theme.veltuneCardBG : "transparent"
        clip: root.surface
        Column {
            id: body
            width: parent.width
        }
    }
}
