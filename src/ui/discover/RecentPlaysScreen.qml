import QtQuick
import Tavrin.Shell

// The songs played last, newest first.
EmptyScreen {
    title: "最近播放"
    symbol: "music.note.list"
}
