pragma ComponentBehavior: Bound
import QtQuick
import Tavrin.Shell

// The desktop's file picker for audio files, several at once. Cancelling picks nothing.
FileChooser {
    id: picker
    signal picked(var urls)
    objectName: "localAudioChooser"
    title: "导入本地音频"
    mode: FileChooser.OpenMany
    onAccepted: urls => picker.picked(urls)
}
