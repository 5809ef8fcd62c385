pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A pink-to-purple capsule button that shrinks slightly while pressed.
AbstractButton {
    id: control
    leftPadding: 20
    rightPadding: 20
    topPadding: 10
    bottomPadding: 10
    scale: pressed ? 0.95 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    Accessible.onPressAction: control.clicked()
    Behavior on scale { NumberAnimation { duration: Theme.animationDuration > 0 ? 200 : 0; easing.type: Easing.OutQuad } }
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
