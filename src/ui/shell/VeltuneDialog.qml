pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// The in-view dialog: a dimmed backdrop over the whole window with one card in the middle.
// The owner decides when it closes: a tap on the backdrop only emits dismissRequested().
Item {
    id: root
    property bool presented: false
    property string title
    property string message
    default property alias content: body.data

    signal dismissRequested()

    anchors.fill: parent
    z: 999
    visible: presented || opacity > 0
    opacity: presented ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

    Rectangle {
        objectName: "dialogBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea {
            anchors.fill: parent
            onClicked: root.dismissRequested()
        }
    }

    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: parent.width - 36
        height: column.height + 32
        radius: 16
        color: Theme.veltuneCardBG
        border.color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        scale: root.presented ? 1 : 0.98
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

        // Swallows taps inside the card so they never reach the backdrop.
        MouseArea { anchors.fill: parent }

        // A positioner rather than a layout: wrapped texts keep the height of their final width.
        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 12
            Text {
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.bold: true
                color: Theme.veltuneText
            }
            Text {
                width: parent.width
                visible: root.message.length > 0
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.veltuneSubText
            }
            Column {
                id: body
                width: parent.width
            }
        }
    }
}
