#pragma once

#include "core/models/records.h"

#include <QString>

#include <optional>

// The song link "veltune://song?id=…&name=…&artist=…[&source=…][&cover=…]". The scheme and
// host compare with their letter case; the last item of a repeated name wins, and an item
// without "=" makes that value absent again. Values are percent-decoded; "+" stays "+".
namespace songlink {
// Limits of a link from outside: real links are far shorter, and a huge one would only cost
// memory and time all the way to the player.
inline constexpr qsizetype kMaxLinkLength = 8 * 1024;
inline constexpr qsizetype kMaxIdLength = 256;
inline constexpr qsizetype kMaxTextLength = 512;   // name and artist

// The message for a link over kMaxLinkLength.
QString tooLongMessage();

// The song a link names (a fresh id, empty album, duration 0), or nothing when the link is not
// one or passes a limit; for the latter, refusal (when given) receives the message to show.
std::optional<Song> parse(const QString &link, QString *refusal = nullptr);
} // namespace songlink
