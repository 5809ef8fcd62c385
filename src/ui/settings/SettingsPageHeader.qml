pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// The bar of a page pushed from the settings tab: back button and a small centred title.
Item {
    id: header
    property string title
    property Item page
    implicitHeight: 52

    AbstractButton {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        visible: header.page && header.page.StackView.view !== null && header.page.StackView.view.depth > 1
        Accessible.role: Accessible.Button
        Accessible.name: "返回"
        Accessible.onPressAction: clicked()
        onClicked: header.page.StackView.view.pop()
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                symbol: "chevron.left"
                size: 22
                color: Theme.veltunePink
            }
        }
    }
    Text {
        objectName: "pageTitle"
        anchors.centerIn: parent
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.bold: true
        color: Theme.veltuneText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
