#pragma once

// Every QQMusic host the adapter talks to, in one place.
namespace qqmusichosts {
inline constexpr char kUnified[] = "u.y.qq.com";     // /cgi-bin/musicu.fcg module requests
inline constexpr char kClassic[] = "c.y.qq.com";     // playlist info, song-list search, lyrics
inline constexpr char kImage[] = "y.gtimg.cn";       // album pictures
inline constexpr char kWeb[] = "y.qq.com";           // the main web site (referers)
} // namespace qqmusichosts
