import QtQuick
import Tavrin.Shell

// The discover tab's root screen.
EmptyScreen {
    title: "发现"
    symbol: "music.note.house"
}
