#pragma once

// The lyric web service that the built-in lyric handler asks. The host is a setting so that a
// user (or a test) can point it elsewhere; the path and query are the service's own.
namespace lyricservice {
inline constexpr char kDefaultHost[] = "api.xingzhige.com";
inline constexpr char kHostSettingKey[] = "kLyricServiceHost";
inline constexpr char kPath[] = "/API/jhlrcgc.php";
} // namespace lyricservice
