pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// A full-width rounded button of the dialogs.
AbstractButton {
    id: control
    property color fill
    property color textColor
    property int fontSize: 14
    property bool bold: true

    Layout.fillWidth: true
    // Buttons of a row share it equally, whatever their labels.
    Layout.preferredWidth: 1
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    // Qt 6.4 gives buttons no working accessible press action of their own.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    implicitHeight: label.implicitHeight + 24
    contentItem: Text {
        id: label
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: control.fontSize
        font.weight: control.bold ? Font.DemiBold : Font.Medium
        color: control.textColor
    }
    background: Rectangle {
        radius: Theme.radiusL
        color: control.fill
    }
}
