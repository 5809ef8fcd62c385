pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// A cover picture from the web over a placeholder; the placeholder shows until the picture is
// there and stays underneath it.
Item {
    id: root
    property string url
    default property alias placeholder: placeholderHolder.data

    clip: true

    ImageLoader {
        id: loader
        url: ShellUtils.webUrl(root.url)
    }
    Item {
        id: placeholderHolder
        anchors.fill: parent
    }
    Image {
        anchors.fill: parent
        visible: loader.source.toString().length > 0
        source: loader.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: false
        cache: false
    }
}
