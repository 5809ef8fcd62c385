#pragma once

#include "core/models/records.h"

#include <QString>

#include <optional>

// The song link "veltune://song?id=…&name=…&artist=…[&source=…][&cover=…]". The scheme and
// host compare with their letter case; the last item of a repeated name wins, and an item
// without "=" makes that value absent again. Values are percent-decoded; "+" stays "+".
namespace songlink {
// The song a link names (a fresh id, empty album, duration 0), or nothing when the link is not one.
std::optional<Song> parse(const QString &link);
} // namespace songlink
