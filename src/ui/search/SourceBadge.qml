pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The small pink label naming where a result came from.
Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontTiny
    font.bold: true
    color: Theme.veltunePink
    leftPadding: Theme.spacingS
    rightPadding: Theme.spacingS
    topPadding: Theme.spacingXxs
    bottomPadding: Theme.spacingXxs
    background: Rectangle {
        radius: Theme.radiusS
        color: Qt.rgba(Theme.veltunePink.r, Theme.veltunePink.g, Theme.veltunePink.b, 0.12)
    }
}
