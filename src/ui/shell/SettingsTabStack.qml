pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// The settings tab's own stack. Until the settings screen exists its first page is the empty
// tab page with one way into the script library.
StackView {
    id: stack
    objectName: "settingsStack"
    property string title
    property string symbol

    readonly property url scriptLibraryScreen: "qrc:/qt/qml/Tavrin/Scripts/SourceManagerScreen.qml"

    // Shows the script library on top, unless it is there already.
    function openScriptLibrary() {
        if (stack.currentItem && stack.currentItem.objectName === "sourceManagerScreen")
            return
        stack.push(stack.scriptLibraryScreen)
    }

    initialItem: EmptyScreen {
        title: stack.title
        symbol: stack.symbol
        AbstractButton {
            objectName: "openScriptLibraryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 120
            implicitWidth: 200
            implicitHeight: 48
            text: "自定义源管理"
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: stack.openScriptLibrary()
            background: Rectangle { radius: 12; color: Theme.veltuneCardBG }
            contentItem: Item {
                RowLayout {
                    anchors.centerIn: parent
                    spacing: 8
                    SymbolIcon { symbol: "doc.text"; size: 18; color: Theme.veltunePink }
                    Text {
                        text: "自定义源管理"
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.veltuneText
                    }
                }
            }
        }
    }
}
