pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Shell
import Tavrin.Discover

// The tag picker: the default chip, the rank-list chip and the platform's tags by category.
// It keeps no state: a pick writes the tag (writeSelectedTag), calls back (tagSelected), then
// asks to close without animation; the close button only asks to close, animated.
Rectangle {
    id: root
    objectName: "tagPicker"
    // [{key, name, tags: [{id, name, digest}]}]
    property var categories: []
    property string selectedTagId
    signal writeSelectedTag(var tag)
    signal tagSelected(var tag)
    signal dismiss(bool animated)

    // The keyboard goes to the chip of the tag in use, the default chip when none shows it.
    function takeFocus() {
        const chip = root.highlightedChip(list) || defaultChip
        chip.forceActiveFocus(Qt.OtherFocusReason)
    }
    function highlightedChip(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child instanceof AbstractButton && child.highlighted === true && child.visible)
                return child
            const inner = root.highlightedChip(child)
            if (inner)
                return inner
        }
        return null
    }

    function select(tag) {
        root.writeSelectedTag(tag)
        root.tagSelected(tag)
        root.dismiss(false)
    }

    color: Theme.veltuneDarkBG
    Accessible.role: Accessible.Dialog
    Accessible.name: "标签选择"

    component FixedChip: AbstractButton {
        id: chip
        required property var tag
        required property bool highlighted
        implicitWidth: chipLabel.implicitWidth + 32
        implicitHeight: chipLabel.implicitHeight + 12
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: highlighted
        Accessible.onPressAction: chip.clicked()
        onClicked: root.select(chip.tag)
        background: Rectangle {
            radius: Theme.radiusXl
            color: chip.highlighted ? Theme.veltunePink : Qt.alpha(Theme.veltuneText, 0.1)
        }
        contentItem: Label {
            id: chipLabel
            text: chip.text
            font.pixelSize: Theme.fontSmall
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: chip.highlighted ? "white" : Qt.alpha(Theme.veltuneText, 0.6)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXl
            spacing: Theme.spacingM
            Label {
                text: "标签选择"
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Qt.alpha(Theme.veltuneText, 0.7)
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                objectName: "tagPickerClose"
                padding: Theme.spacingXl
                implicitWidth: 24 + 2 * padding
                implicitHeight: 24 + 2 * padding
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: clicked()
                onClicked: root.dismiss(true)
                contentItem: SymbolIcon { symbol: "xmark.circle.fill"; size: 24; color: Theme.gray }
            }
        }

        Flickable {
            id: flick
            objectName: "tagPickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: list.implicitHeight + 30
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: list
                width: flick.width
                spacing: Theme.spacingXxxl

                FixedChip {
                    id: defaultChip
                    objectName: "defaultChip"
                    x: 16
                    text: "默认"
                    tag: TagPickerLogic.defaultTag
                    highlighted: TagPickerLogic.defaultHighlighted(root.selectedTagId)
                }
                FixedChip {
                    objectName: "rankListChip"
                    x: 16
                    text: "排行榜"
                    tag: TagPickerLogic.rankListTag
                    highlighted: TagPickerLogic.rankListHighlighted(root.selectedTagId)
                }

                Repeater {
                    model: root.categories
                    delegate: Column {
                        id: section
                        required property var modelData
                        required property int index
                        objectName: "tagCategory_" + index
                        width: list.width
                        spacing: Theme.spacingL

                        Label {
                            x: 16
                            width: section.width - 32
                            text: section.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontSubheadline
                            color: Theme.gray
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Grid {
                            id: grid
                            x: 16
                            width: section.width - 32
                            // As many columns as fit at 80 or more each.
                            columns: Math.max(1, Math.floor((width + columnSpacing) / (80 + columnSpacing)))
                            columnSpacing: Theme.spacingM
                            rowSpacing: Theme.spacingL
                            readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns
                            Repeater {
                                model: section.modelData.tags
                                delegate: AbstractButton {
                                    id: tagChip
                                    required property var modelData
                                    readonly property bool highlighted: modelData.id === root.selectedTagId
                                    objectName: "tagChip_" + modelData.id
                                    width: grid.cellWidth
                                    implicitHeight: tagLabel.implicitHeight + 16
                                    text: modelData.name
                                    Accessible.role: Accessible.Button
                                    Accessible.name: text
                                    Accessible.checkable: true
                                    Accessible.checked: highlighted
                                    Accessible.onPressAction: tagChip.clicked()
                                    onClicked: root.select(tagChip.modelData)
                                    background: Rectangle {
                                        radius: Theme.radiusXs
                                        color: tagChip.highlighted ? Qt.alpha(Theme.veltunePink, 0.15) : Qt.alpha(Theme.veltuneText, 0.05)
                                        border.width: 1
                                        border.color: tagChip.highlighted ? Theme.veltunePink : "transparent"
                                    }
                                    contentItem: Label {
                                        id: tagLabel
                                        text: tagChip.text
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        font.pixelSize: Theme.fontFootnote
                                        color: tagChip.highlighted ? Theme.veltunePink : Qt.alpha(Theme.veltuneText, 0.8)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
