pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A pink-to-purple capsule button that shrinks slightly while pressed.
AbstractButton {
    id: control
    leftPadding: Theme.spacingXxl
    rightPadding: Theme.spacingXxl
    topPadding: Theme.spacingMl
    bottomPadding: Theme.spacingMl
    scale: pressed ? 0.95 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    Accessible.onPressAction: control.clicked()
    Behavior on scale { NumberAnimation { duration: Theme.durationShort; easing.type: Easing.OutQuad } }
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.veltunePink }
            GradientStop { position: 1; color: Theme.purple }
        }
    }
}
