#pragma once

#include "platform/error.h"
#include "platform/files/filelocations.h"
#include "platform/net/urlsession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class Track;
struct AudioInfo;
struct LyricLine;

// The download manager's pure decisions: names, addresses, request headers, audio type and
// quality, lyric matching. No state; any thread.
namespace downloadrules {

// The agent every stream request sends (SourceResolver::userAgent()).
inline constexpr char kUserAgent[] =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Veltune/1.4.0";

// ---- Names ----

// The title without trailing parenthesised id tags such as " (0039MnYb0qxYhV)".
QString sanitizedSongTitle(const QString &title);
// Any text as one safe file name: never empty, at most 140 characters and 200 UTF-8 bytes,
// no separators, control characters or leading dot.
QString sanitizeFileName(const QString &text);
// "Title - Artist" as one safe file name. A name too long is cut in the title first, so the
// artist stays; only an artist too long for any title is cut itself.
QString songFileBaseName(const QString &title, const QString &artist);
// True for a plain file name that stays inside its folder.
bool isSafeFileName(const QString &name);
// The extension when it is 1 to 5 ASCII letters or digits, lower-cased.
std::optional<QString> safeExtension(const QString &ext);
// "Artist - Title" of an imported file's base name: {artist, title}.
QPair<QString, QString> parseArtistAndName(const QString &base);
// The name without its last extension ("a.b.mp3" -> "a.b"; "x" -> "x").
QString baseName(const QString &fileName);

// ---- Addresses and requests ----

// A script's, the Orvek preview's or a track's address as the player would open it (its one rule).
std::optional<QUrl> cleanAudioURL(const QString &text, const FileLocations &files);
HttpHeaders buildRequestHeaders(const QUrl &url);
// The other scheme for a KuWo CDN address after a lost connection, refused connection or
// time-out; nothing otherwise.
std::optional<QUrl> buildRetryURLIfNeeded(const QUrl &url, const Error &error);

// ---- Audio type and quality ----

std::optional<QString> extensionFromMimeType(const std::optional<QString> &contentType);
// From the first bytes of a file (at least 12 are needed).
std::optional<QString> extensionFromMagic(const QByteArray &head);
// The first 64 bytes of a file (empty when it cannot be read).
QByteArray readHead(const QString &path);
// Text pages and playlists (HTML, XML, JSON, M3U, PLS) by their first bytes.
bool looksLikeTextDocument(const QByteArray &head);
// The content type's first test, then the file's bytes.
bool isLikelyAudioResponse(const std::optional<QString> &contentType, const QString &tempPath);
QString resolvedAudioExtension(const QUrl &url, const QString &quality, const std::optional<QString> &contentType,
                               const QString &tempPath);
std::optional<QString> inferQuality(const QUrl &url);
// The quality of a stored file from its extension and what libavformat measured.
std::optional<QString> qualityFromAudioInfo(const QString &extension, const std::optional<AudioInfo> &info);

// ---- Songs and scripts ----

// The id a track is downloaded under: the id of its SongKey, as the player looks it up.
QString songIdOf(const Track &track);
// The song description the scripts receive for an audio address.
QJsonObject scriptMusicInfo(const Track &track, const QString &source);
// The song description the scripts' lyric handlers receive.
QJsonObject lyricMusicInfo(const Track &track);
// LRC text of lyric lines, one "[mm:ss.xx]" tag per line.
QString lrcText(const QList<LyricLine> &lines);
QString lrcTimeTag(double seconds);

// ---- Lyric file matching ----

QString stripQualitySuffix(const QString &name);
QString normalizeForMatch(const QString &name);
// Compiles the matching patterns, which otherwise compile at their first use: a song's local
// lyric lookup. For idle time after start, so the first song does not wait for it.
void prepareMatching();
// Whether a lyric file's match key belongs to the song a lookup key names: the same key, or a
// file key that holds the lookup key and every word of the artist as whole words.
bool lyricKeyMatches(const QString &fileKey, const QString &lookupKey, const QString &artistKey);

} // namespace downloadrules
