pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// The app's one share: Linux has no share sheet, so a text is shown and copied to the clipboard,
// and the owner is asked to show a toast. The owner shows it (presented) and hides it on
// closeRequested().
VeltuneDialog {
    id: root
    objectName: "shareDialog"
    property string text

    signal toastRequested(string message)
    signal closeRequested()

    title: "分享歌曲"
    onDismissRequested: root.closeRequested()

    Text {
        objectName: "shareText"
        width: parent.width
        bottomPadding: 8
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        font.pixelSize: 13
        color: Theme.veltuneText
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
    RowLayout {
        width: parent.width
        spacing: 12
        DialogButton {
            objectName: "shareCancelButton"
            text: "取消"
            fill: Qt.alpha(Theme.veltuneText, 0.08)
            textColor: Theme.veltuneText
            fontSize: 15
            bold: false
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: root.closeRequested()
        }
        DialogButton {
            objectName: "shareCopyButton"
            text: "复制"
            fill: Theme.veltunePink
            textColor: "white"
            fontSize: 15
            enabled: root.text.length > 0
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: {
                ShellUtils.copyText(root.text)
                root.toastRequested("已复制到剪贴板")
                root.closeRequested()
            }
        }
    }
}
