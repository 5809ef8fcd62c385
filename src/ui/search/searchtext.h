#pragma once

#include "core/models/records.h"

#include <QString>
#include <QUrl>

#include <optional>

class Track;

// Small pure helpers of the search tab: text clean-up, history labels, keys and the track a
// result becomes.
namespace searchtext {

// A copy without leading white space (line breaks and U+3000 included); the rest stays.
QString trimmedLeadingWhitespace(const QString &text);
// Both ends trimmed of white space and line breaks (U+3000 included).
QString trimmedWhitespace(const QString &text);

// The value of the first of "playlistid", "id", "disstid", "specialid", "listid" (query names
// matched without regard to case) that is present and not empty.
std::optional<QString> preferredId(const QUrl &url);
// The label of one history chip: plain terms cut to 34 characters, links shown as host/id.
QString displayHistoryText(const QString &term);

// Name and artist, case-folded: equal keys are one song across sources.
QString songDedupKey(const Song &song);
// Title, author (case-folded) and platform code.
QString playlistDedupKey(const Playlist &playlist);
// Source code and the platform's own id: equal keys are the same result on two pages.
QString songContentKey(const Song &song);
QString playlistContentKey(const Playlist &playlist);

// The address a result may hand to the player: http, https, or a file inside dataDir.
std::optional<QString> playableAddress(const QString &text, const QString &dataDir);
// The queue entry of a result, carrying its "previewUrl" (else "audioUrl") when playable.
Track trackFromSearchSong(const Song &song, const QString &dataDir);

} // namespace searchtext
