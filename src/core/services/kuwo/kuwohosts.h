#pragma once

// Every KuWo host the adapter talks to, in one place.
namespace kuwohosts {
inline constexpr char kWebApi[] = "wapi.kuwo.cn";           // tag lists and playlist square
inline constexpr char kPlaylist[] = "nplserver.kuwo.cn";    // playlist songs and header
inline constexpr char kSearch[] = "search.kuwo.cn";         // song and playlist search
inline constexpr char kMobile[] = "m.kuwo.cn";              // lyrics
inline constexpr char kAlbumCover[] = "img4.kuwo.cn";       // album pictures
} // namespace kuwohosts
