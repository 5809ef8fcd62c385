pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell

// A label and a menu of choices. Shows the option at `currentIndex` and reports each pick through
// chosen(); the owner writes the setting.
Item {
    id: row
    property string label
    property var options: []
    property int currentIndex: 0
    property int fontSize: 16
    property alias control: menu
    signal chosen(int index)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, menu.implicitHeight) + 32

    // The whole row opens the menu, not only the value beside the chevron.
    MouseArea {
        objectName: row.objectName.length > 0 ? row.objectName + "_area" : ""
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            menu.forceActiveFocus(Qt.MouseFocusReason)
            menu.popup.open()
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingXl
        anchors.rightMargin: Theme.spacingXl
        spacing: Theme.spacingM
        Text {
            id: labelText
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: row.fontSize
            color: Theme.veltuneText
        }
        ComboBox {
            id: menu
            objectName: row.objectName.length > 0 ? row.objectName + "_menu" : ""
            model: row.options
            currentIndex: row.currentIndex
            flat: true
            Accessible.role: Accessible.ComboBox
            Accessible.name: row.label
            Accessible.description: displayText
            // A screen reader's press opens the menu as a click does.
            Accessible.onPressAction: menu.popup.open()
            implicitContentWidthPolicy: ComboBox.WidestText
            onActivated: index => {
                row.chosen(index)
                currentIndex = Qt.binding(() => row.currentIndex)
            }
            contentItem: Text {
                leftPadding: Theme.spacingM
                rightPadding: menu.indicator.width + 4
                text: menu.displayText
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignRight
                font.pixelSize: Theme.fontSubheadline
                color: Theme.veltunePink
            }
            indicator: SymbolIcon {
                x: menu.width - width - 4
                y: (menu.height - height) / 2
                symbol: "chevron.up.chevron.down"
                size: 12
                color: Theme.veltunePink
            }
            background: Item { implicitHeight: 32 }
            delegate: ItemDelegate {
                id: option
                required property int index
                required property string modelData
                objectName: "option_" + modelData
                width: menu.popup.width
                text: modelData
                highlighted: menu.highlightedIndex === index
                Accessible.role: Accessible.MenuItem
                Accessible.name: modelData
                Accessible.checkable: true
                Accessible.checked: index === menu.currentIndex
                // A screen reader's press picks the option as a click does.
                Accessible.onPressAction: option.clicked()
                contentItem: Text {
                    text: (option.index === menu.currentIndex ? "✓ " : "    ") + option.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSubheadline
                    color: Theme.veltuneText
                }
                background: Rectangle {
                    color: option.highlighted ? Qt.alpha(Theme.veltunePink, 0.12) : Theme.veltuneCardBG
                }
            }
            popup: Popup {
                y: menu.height
                x: menu.width - width
                width: Math.max(menu.width, 160)
                implicitHeight: list.contentHeight + 8
                padding: Theme.spacingXs
                contentItem: ListView {
                    id: list
                    clip: true
                    implicitHeight: contentHeight
                    model: menu.popup.visible ? menu.delegateModel : null
                    currentIndex: menu.highlightedIndex
                }
                background: Rectangle {
                    radius: Theme.radiusMl
                    color: Theme.veltuneCardBG
                    border.color: Qt.alpha(Theme.gray, 0.25)
                }
            }
        }
    }
}
