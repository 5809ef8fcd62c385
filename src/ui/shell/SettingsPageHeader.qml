pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// The bar of a page pushed from the settings tab (its own pages and the tools): back button and
// a small centred title.
Item {
    id: header
    property string title
    property bool canGoBack: false
    signal backRequested()
    implicitHeight: 52

    AbstractButton {
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        visible: header.canGoBack
        Accessible.role: Accessible.Button
        Accessible.name: "返回"
        Accessible.onPressAction: clicked()
        onClicked: header.backRequested()
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                symbol: "chevron.left"
                size: Theme.iconXl
                color: Theme.veltunePink
            }
        }
    }
    Text {
        objectName: "pageTitle"
        anchors.centerIn: parent
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontBody
        font.bold: true
        color: Theme.veltuneText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
