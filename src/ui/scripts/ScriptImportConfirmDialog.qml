pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// Shows what is about to run before scripts enter the library: name, version, sources, where
// each came from and the start of its SHA-256. Several files picked at once are listed together
// and confirmed once.
VeltuneDialog {
    id: root
    property string name
    property string version
    property int sourceCount
    property string origin
    property string digest
    property bool replaces
    property bool fromFile
    // Said above the details when the origin may imitate another site.
    property string originWarning
    // Every script of the import: maps with "name", "version", "sourceCount", "origin", "digest".
    property var items: []
    readonly property bool many: root.items.length > 1

    signal accepted()
    signal rejected()

    objectName: "importConfirmDialog"
    title: root.replaces ? "替换已有脚本？" : root.many ? "导入 " + root.items.length + " 个脚本？" : "导入脚本？"
    message: root.replaces ? "将用下载的内容替换同名脚本。脚本会在应用内运行，请确认来源可信。"
                           : root.many ? "这些脚本会在应用内运行，请逐个确认来源可信。" : "脚本会在应用内运行，请确认来源可信。"
    onDismissRequested: root.rejected()

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacingL

        Text {
            objectName: "confirm_originWarning"
            Layout.fillWidth: true
            visible: root.originWarning.length > 0
            text: root.originWarning
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontFootnote
            color: "#FF3B30"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: !root.many
            spacing: Theme.spacingS
            Repeater {
                model: [
                    { label: "名称", value: root.name, key: "name" },
                    { label: "版本", value: root.version, key: "version" },
                    { label: "音源数", value: String(root.sourceCount), key: "sources" },
                    { label: root.fromFile ? "文件" : "来源", value: root.origin, key: "origin" },
                    { label: "SHA-256", value: root.digest, key: "digest" }
                ]
                delegate: Item {
                    id: cell
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)
                    Text {
                        id: labelText
                        width: 64
                        anchors.baseline: valueText.baseline
                        text: cell.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontFootnote
                        color: Theme.veltuneSubText
                    }
                    Text {
                        id: valueText
                        objectName: "confirm_" + cell.modelData.key
                        anchors.left: labelText.right
                        anchors.leftMargin: Theme.spacingM
                        anchors.right: parent.right
                        text: cell.modelData.value
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontFootnote
                        font.family: cell.modelData.key === "digest" ? "monospace" : Qt.application.font.family
                        color: Theme.veltuneText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: cell.modelData.label + "：" + cell.modelData.value
                    }
                }
            }
        }

        // One entry per picked script; scrolls when the window cannot show them all.
        ListView {
            id: itemList
            objectName: "confirmItems"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, Math.max(120, root.height * 0.45))
            visible: root.many
            clip: true
            spacing: Theme.spacingM
            boundsBehavior: Flickable.StopAtBounds
            model: root.many ? root.items : []
            Accessible.role: Accessible.List
            Accessible.name: "将导入的脚本"
            delegate: Rectangle {
                id: entry
                required property var modelData
                required property int index
                objectName: "confirmItem_" + index
                width: ListView.view.width
                implicitHeight: entryColumn.implicitHeight + 2 * Theme.spacingM
                radius: Theme.radiusM
                color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
                Accessible.role: Accessible.ListItem
                Accessible.name: entry.modelData.name + "，版本 " + entry.modelData.version + "，"
                                 + entry.modelData.sourceCount + " 个音源，文件 " + entry.modelData.origin
                                 + "，SHA-256 " + entry.modelData.digest
                Column {
                    id: entryColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: Theme.spacingM
                    spacing: 2
                    Text {
                        objectName: "confirmItem_name"
                        width: parent.width
                        text: entry.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontFootnote
                        font.bold: true
                        color: Theme.veltuneText
                    }
                    Text {
                        objectName: "confirmItem_details"
                        width: parent.width
                        text: "版本 " + entry.modelData.version + " · 音源数 " + entry.modelData.sourceCount
                              + " · 文件 " + entry.modelData.origin
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontCaption
                        color: Theme.veltuneSubText
                    }
                    Text {
                        objectName: "confirmItem_digest"
                        width: parent.width
                        text: "SHA-256 " + entry.modelData.digest
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontCaption
                        font.family: "monospace"
                        color: Theme.veltuneSubText
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingM
            spacing: Theme.spacingL
            DialogButton {
                objectName: "importCancelButton"
                text: "取消"
                fill: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                textColor: Theme.veltuneText
                fontSize: 15
                bold: false
                Accessible.role: Accessible.Button
                Accessible.name: "取消"
                onClicked: root.rejected()
            }
            DialogButton {
                objectName: "importConfirmButton"
                text: root.replaces ? "替换" : "导入"
                fill: Theme.veltunePink
                textColor: "white"
                fontSize: 15
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.accepted()
            }
        }
    }
}
