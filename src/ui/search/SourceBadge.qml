pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The small pink label naming where a result came from.
Label {
    textFormat: Text.PlainText
    font.pixelSize: 10
    font.bold: true
    color: Theme.veltunePink
    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    background: Rectangle {
        radius: 6
        color: Qt.rgba(Theme.veltunePink.r, Theme.veltunePink.g, Theme.veltunePink.b, 0.12)
    }
}
