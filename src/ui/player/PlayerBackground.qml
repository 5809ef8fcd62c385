pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Tavrin.Shell
import Tavrin.Player

// The screen's background: the cover blurred under a tint, or the plain colour. Blur and tint are
// drawn in C++ into one picture of the screen's size, so whatever is repainted over it (the
// turning cover, ten times a second) takes one copy of it, not the blur scaled up again and the
// tint laid over it; being opaque, it also hides what lies beneath the screen from the repaint.
Rectangle {
    id: root
    required property PlayerViewModel viewModel
    readonly property bool hasCover: root.viewModel.coverUrl.toString().length > 0
    color: Theme.veltuneDarkBG

    ImageLoader {
        id: loader
        url: root.viewModel.coverUrl
    }
    Image {
        id: backdrop
        objectName: "backgroundCover"
        anchors.fill: parent
        visible: root.hasCover
        source: width > 0 && height > 0
                ? root.viewModel.coverVariant(loader.source, Theme.dark ? "backdrop-dark" : "backdrop-light") : ""
        sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio), Math.ceil(height * Screen.devicePixelRatio))
        asynchronous: false
        cache: false
    }
    // The tint alone while the picture is not there yet (the picture has it drawn in).
    Rectangle {
        anchors.fill: parent
        visible: root.hasCover && backdrop.status !== Image.Ready
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(1, 1, 1, 0.5)
    }
}
