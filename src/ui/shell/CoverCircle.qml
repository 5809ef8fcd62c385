pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects
import Tavrin.Shell

// A round cover: the picture when the address is usable (the card colour while it loads),
// else a note on the card colour.
Item {
    id: root
    property string url
    property real noteSize: 15

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.veltuneCardBG
        visible: root.url.length === 0
        SymbolIcon {
            anchors.centerIn: parent
            symbol: "music.note"
            size: root.noteSize
            color: Theme.veltunePink
        }
    }
    RemoteImage {
        id: picture
        anchors.fill: parent
        visible: false
        url: root.url
        Rectangle { anchors.fill: parent; color: Theme.veltuneCardBG }
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        visible: root.url.length > 0
        source: picture
        maskSource: mask
    }
}
