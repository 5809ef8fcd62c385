import QtQuick
import Tavrin.Shell

// One rank list (board): cover header, play-all and its songs.
EmptyScreen {
    required property string sourceCode
    required property string boardId
    required property string name
    property string coverUrl
    title: name
    symbol: "music.note.list"
}
