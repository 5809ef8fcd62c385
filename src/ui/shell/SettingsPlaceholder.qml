pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// The settings tab's first page until the settings screen exists: the empty tab page with one
// way into the script library.
EmptyScreen {
    id: page
    title: "设置"
    symbol: "gearshape"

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
        onClicked: ShellNavigation.openScriptLibrary(page)
        background: Rectangle { radius: Theme.radiusL; color: Theme.veltuneCardBG }
        contentItem: Item {
            RowLayout {
                anchors.centerIn: parent
                spacing: Theme.spacingM
                SymbolIcon { symbol: "doc.text"; size: 18; color: Theme.veltunePink }
                Text {
                    text: "自定义源管理"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSubheadline
                    color: Theme.veltuneText
                }
            }
        }
    }
}
