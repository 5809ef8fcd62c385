pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell

// The app's one share: Linux has no share sheet. A text is shown and copied to the clipboard; a
// file (fileUrl set) is saved as a copy elsewhere or shown in its folder. The owner is asked to
// show a toast. The owner shows it (presented) and hides it on closeRequested().
VeltuneDialog {
    id: root
    objectName: "shareDialog"
    property string text
    property url fileUrl
    readonly property bool sharesFile: fileUrl.toString().length > 0
    readonly property string fileName: {
        const path = decodeURIComponent(fileUrl.toString())
        return path.substring(path.lastIndexOf("/") + 1)
    }

    // Tests call this with the picked address instead of opening the file dialog.
    function saveCopyTo(destination) {
        fileShare.saveCopy(root.fileUrl, destination)
        root.closeRequested()
    }

    FileShare {
        id: fileShare
        onCopyFinished: (ok, message) => root.toastRequested(message)
    }
    FileChooser {
        id: saveDialog
        objectName: "shareSaveChooser"
        title: "另存为"
        mode: FileChooser.Save
        onAccepted: urls => root.saveCopyTo(fileShare.pickedUrl(urls[0], saveDialog.currentFolder, root.fileName))
    }

    signal toastRequested(string message)
    signal closeRequested()

    title: root.sharesFile ? "分享文件" : "分享歌曲"
    onDismissRequested: root.closeRequested()

    Text {
        objectName: "shareText"
        width: parent.width
        bottomPadding: Theme.spacingM
        text: root.sharesFile ? root.fileName : root.text
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        font.pixelSize: Theme.fontFootnote
        color: Theme.veltuneText
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
    // The buttons' rows, as far apart as the buttons in a row.
    ColumnLayout {
        width: parent.width
        spacing: Theme.spacingL
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingL
            visible: root.sharesFile
            DialogButton {
                objectName: "shareSaveCopyButton"
                text: "另存为…"
                fill: Theme.veltunePink
                textColor: "white"
                fontSize: 15
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: {
                    // Start in the user's music (or home) folder with the song's name, never on the
                    // app's own temporary copy.
                    const suggested = fileShare.suggestedMusicSaveUrl(root.fileName)
                    saveDialog.currentFolder = suggested.toString().substring(0, suggested.toString().lastIndexOf("/"))
                    saveDialog.suggestedName = root.fileName
                    saveDialog.open()
                }
            }
            DialogButton {
                objectName: "shareShowInFolderButton"
                text: "在文件夹中显示"
                fill: Qt.alpha(Theme.veltuneText, 0.08)
                textColor: Theme.veltuneText
                fontSize: 15
                bold: false
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: {
                    fileShare.showInFolder(root.fileUrl)
                    root.closeRequested()
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingL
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
                visible: !root.sharesFile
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
}
