pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// A playlist's square cover: the picture when there is an address, else a music-list symbol.
Item {
    id: root
    property string url
    property real size: 56
    property real radius: Theme.radiusL

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    RemoteImage {
        anchors.fill: parent
        visible: root.url.length > 0
        url: root.url
        radius: root.radius
        Rectangle {
            anchors.fill: parent
            radius: root.radius
            // The phone's white wash, made visible on the light page too.
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.05)
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: root.url.length === 0
        radius: root.radius
        color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, Theme.veltuneSubText.a * 0.12)
        border.width: 0.5
        border.color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, Theme.veltuneSubText.a * 0.05)
        SymbolIcon {
            anchors.centerIn: parent
            symbol: "music.note.list"
            size: Theme.iconL
            color: Qt.rgba(Theme.veltuneSubText.r, Theme.veltuneSubText.g, Theme.veltuneSubText.b, Theme.veltuneSubText.a * 0.6)
        }
    }
}
