pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Dialogs

// The desktop's file picker for audio files, several at once. Cancelling picks nothing.
FileDialog {
    id: picker
    signal picked(var urls)
    title: "导入本地音频"
    fileMode: FileDialog.OpenFiles
    onAccepted: picker.picked(picker.selectedFiles)
}
