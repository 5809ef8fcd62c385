pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Tavrin.Shell

// A cover picture from the web over a placeholder; the placeholder shows until the picture is
// there and stays underneath it. The picture is decoded at the size drawn and can be cut to a
// circle or given rounded corners (variant "circle" or "rounded:<radius>"), all in C++.
Item {
    id: root
    property string url
    property string variant: "plain"
    // Rounded corners in item units; used when variant is empty or "plain".
    property real radius: 0
    default property alias placeholder: placeholderHolder.data
    // The picture is there and covers the placeholder.
    readonly property bool loaded: loader.source.toString().length > 0
    // A request is on its way; false again once the picture came or could not be had.
    readonly property bool loading: loader.loading

    readonly property size pixelSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio),
                                              Math.ceil(height * Screen.devicePixelRatio))

    clip: true

    ImageLoader {
        id: loader
        url: ShellUtils.webUrl(root.url)
        sourceSize: root.pixelSize
        variant: root.radius > 0 && root.variant === "plain"
                 ? "rounded:" + Math.round(root.radius * Screen.devicePixelRatio) : root.variant
    }
    Item {
        id: placeholderHolder
        anchors.fill: parent
    }
    Image {
        anchors.fill: parent
        visible: loader.source.toString().length > 0
        source: loader.source
        sourceSize: root.pixelSize
        fillMode: Image.PreserveAspectCrop
        asynchronous: false
        cache: false
    }
}
