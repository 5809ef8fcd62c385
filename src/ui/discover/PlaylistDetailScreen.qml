import QtQuick
import Tavrin.Shell

// One platform playlist: cover header, play-all and its songs.
EmptyScreen {
    required property string sourceCode
    required property string playlistId
    property string coverUrl
    property string author
    property int total
    property string playCount
    symbol: "music.note.list"
}
