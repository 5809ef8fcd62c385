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
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight, 32) + 32

    // The menu spans the whole row: all of it opens the menu, and the focus ring goes around
    // the row, not only around the value beside the chevron.
    ComboBox {
        id: menu
        objectName: row.objectName.length > 0 ? row.objectName + "_menu" : ""
        anchors.fill: parent
        leftPadding: Theme.spacingXl
        rightPadding: Theme.spacingXl + 12 + 4
        model: row.options
        currentIndex: row.currentIndex
        flat: true
        Accessible.role: Accessible.ComboBox
        Accessible.name: row.label
        Accessible.description: displayText
        // A screen reader's press opens the menu as a click does.
        Accessible.onPressAction: menu.popup.open()
        onActivated: index => {
            row.chosen(index)
            currentIndex = Qt.binding(() => row.currentIndex)
        }
        contentItem: RowLayout {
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
            Text {
                id: valueText
                text: menu.displayText
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignRight
                font.pixelSize: Theme.fontSubheadline
                color: Theme.veltunePink
            }
        }
        indicator: SymbolIcon {
            x: menu.width - width - Theme.spacingXl
            y: (menu.height - height) / 2
            symbol: "chevron.up.chevron.down"
            size: 12
            color: Theme.veltunePink
        }
        background: Item {}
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
            // At the right end, under the value, as wide as its options need.
            width: Math.min(menu.width, Math.max(200, valueText.implicitWidth + 60))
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
