pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavrin.Shell

// The pill that names the platform shown and opens the menu of the five platforms, only the one
// shown carrying a checkmark.
AbstractButton {
    id: root
    required property var names
    required property int currentIndex
    signal chosen(int index)

    readonly property string currentName: currentIndex >= 0 && currentIndex < names.length ? names[currentIndex] : ""
    readonly property alias menu: platformMenu

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "平台：" + currentName
    Accessible.onPressAction: root.clicked()
    onClicked: platformMenu.open()

    background: Rectangle {
        radius: Theme.radiusXl
        color: Qt.alpha(Theme.veltuneText, 0.1)
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: Theme.spacingXs
            Label {
                text: root.currentName
                font.pixelSize: Theme.fontSubheadline
                font.bold: true
                color: Theme.veltunePink
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.down"
                size: 12
                color: Theme.veltunePink
            }
        }
    }

    ThemedMenu {
        id: platformMenu
        objectName: "platformMenu"
        y: root.height + 4
        x: root.width - width
        Repeater {
            model: root.names
            ThemedMenuItem {
                id: item
                required property string modelData
                required property int index
                objectName: "platformItem_" + index
                text: modelData
                // Only the platform shown carries the mark; every entry keeps its room.
                pick: true
                chosen: index === root.currentIndex
                onTriggered: root.chosen(item.index)
            }
        }
    }
}
