pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// A round cover: the picture when the address is usable (the card colour while it loads),
// else a note on the card colour. The circle is cut in C++.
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
        anchors.fill: parent
        visible: root.url.length > 0
        url: root.url
        variant: "circle"
        Rectangle { anchors.fill: parent; radius: width / 2; color: Theme.veltuneCardBG }
    }
}
