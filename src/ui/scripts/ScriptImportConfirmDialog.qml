pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// Shows what is about to run before a script enters the library: name, version, sources,
// where it came from and the start of its SHA-256.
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

    signal accepted()
    signal rejected()

    objectName: "importConfirmDialog"
    title: root.replaces ? "替换已有脚本？" : "导入脚本？"
    message: root.replaces ? "将用下载的内容替换同名脚本。脚本会在应用内运行，请确认来源可信。"
                           : "脚本会在应用内运行，请确认来源可信。"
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
