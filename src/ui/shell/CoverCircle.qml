pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// A round cover: the picture once it is there, else (no address, loading, failed) a note on
// the card colour. The circle is cut in C++.
Item {
    id: root
    property string url
    property real noteSize: 15

    // The note shows whenever no picture does: no address, still loading, or it failed.
    Rectangle {
        objectName: "coverPlaceholder"
        anchors.fill: parent
        radius: width / 2
        color: Theme.veltuneCardBG
        visible: !picture.loaded
        SymbolIcon {
            anchors.centerIn: parent
            symbol: "music.note"
            size: root.noteSize
            color: Theme.veltunePink
        }
    }
    RemoteImage {
        id: picture
        objectName: "coverPicture"
        anchors.fill: parent
        visible: root.url.length > 0
        url: root.url
        variant: "circle"
    }
}
