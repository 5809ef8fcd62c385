pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// A sheet's title with its close button.
Item {
    id: root
    property string title
    signal closeClicked()
    implicitHeight: 44

    Text {
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingXl
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontTitle3
        font.bold: true
        color: Theme.veltuneText
    }
    IconButton {
        radius: width / 2
        objectName: "sheetCloseButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingXl
        anchors.verticalCenter: parent.verticalCenter
        symbol: "xmark"
        side: 36
        iconSize: Theme.iconS
        fill: Theme.veltuneCardBG
        iconColor: Theme.veltuneSubText
        Accessible.role: Accessible.Button
        Accessible.name: "关闭"
        onClicked: root.closeClicked()
    }
}
