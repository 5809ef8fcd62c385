#pragma once

// Every KuGou host the adapter talks to, in one place.
namespace kugouhosts {
inline constexpr char kSquare[] = "www2.kugou.kugou.com";       // tag catalogue and playlist square
inline constexpr char kMobile[] = "mobilecdnbj.kugou.com";      // playlist songs, header, playlist search
inline constexpr char kSongSearch[] = "songsearch.kugou.com";   // song search
inline constexpr char kLyrics[] = "lyrics.kugou.com";           // lyric search and download
inline constexpr char kAlbumImage[] = "imge.kugou.com";         // album pictures by album id
} // namespace kugouhosts
