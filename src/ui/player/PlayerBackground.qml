pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell
import Tavrin.Player

// The screen's background: the cover blurred (drawn in C++) under a tint, or the plain colour.
Rectangle {
    id: root
    required property PlayerViewModel viewModel
    color: Theme.veltuneDarkBG

    ImageLoader {
        id: loader
        url: root.viewModel.coverUrl
    }
    Image {
        objectName: "backgroundCover"
        anchors.fill: parent
        visible: root.viewModel.coverUrl.toString().length > 0
        source: root.viewModel.coverVariant(loader.source, "blur")
        fillMode: Image.PreserveAspectCrop
        smooth: true
        asynchronous: false
        cache: false
    }
    Rectangle {
        anchors.fill: parent
        visible: root.viewModel.coverUrl.toString().length > 0
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(1, 1, 1, 0.5)
    }
}
