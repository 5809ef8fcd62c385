#pragma once

#include <QList>
#include <QString>

#include <optional>

// The five outside platforms. The raw values are a storage and exchange format.
enum class MusicSource { kuwo, kugou, qq, netease, migu };

namespace musicsource {
QString rawValue(MusicSource source);
QString displayName(MusicSource source);
// Exact, case-sensitive match of the five raw values.
std::optional<MusicSource> fromRawValue(const QString &raw);
// kuwo, kugou, qq, netease, migu: the order screens offer them in.
const QList<MusicSource> &allCases();
} // namespace musicsource
