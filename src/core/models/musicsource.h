#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The five outside platforms. The raw values are a storage and exchange format. A new value gets
// its row in musicsource.cpp and its adapter in core/services/sourceservices.cpp; every list of
// platforms (names, aliases, share links, chips, rank lists, the health centre) reads the row.
enum class MusicSource { kuwo, kugou, qq, netease, migu };

// Everything about one platform that needs no code of its own.
struct PlatformRow {
    MusicSource source;
    QString code;                 // the raw value: "kw", ...
    QString displayName;
    QStringList aliases;          // lower-case names a source code may arrive as, the code among them
    QString webDomain;            // lower-case; a link containing it is tried with sharePatterns
    QStringList sharePatterns;    // a playlist id in group 1; the first that matches wins
    QStringList shortShareHosts;  // lower-case hosts of the platform's short share links
    bool hasRankLists = false;
};

namespace musicsource {
// Every platform in the order screens offer them in.
const QList<PlatformRow> &rows();
const PlatformRow &row(MusicSource source);
// The row of a raw value (exact, case-sensitive), or null.
const PlatformRow *rowOf(const QString &code);

QString rawValue(MusicSource source);
QString displayName(MusicSource source);
// Exact, case-sensitive match of the five raw values.
std::optional<MusicSource> fromRawValue(const QString &raw);
// kuwo, kugou, qq, netease, migu: the order screens offer them in.
const QList<MusicSource> &allCases();
// The platforms with rank lists, in the same order.
const QList<MusicSource> &rankListCases();
} // namespace musicsource
