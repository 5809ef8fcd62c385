#pragma once

// The lyric web service that the built-in lyric handler asks. The host is a setting
// (settingkeys::kLyricServiceHost) so that a user (or a test) can point it elsewhere; the path
// and query are the service's own.
namespace lyricservice {
inline constexpr char kPath[] = "/API/jhlrcgc.php";
} // namespace lyricservice
