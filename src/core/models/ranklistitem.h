#pragma once

#include "core/models/musicsource.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

// One rank list of a platform. The id is the source's raw value, two underscores and the
// board id; two items are equal when all five fields are.
struct RankListItem {
    QString id;
    QString name;
    QString boardId;
    MusicSource source = MusicSource::kuwo;
    std::optional<QString> coverURL;

    static QString makeId(MusicSource source, const QString &boardId)
    {
        return musicsource::rawValue(source) + QStringLiteral("__") + boardId;
    }

    friend bool operator==(const RankListItem &, const RankListItem &) = default;
};

inline size_t qHash(const RankListItem &item, size_t seed = 0)
{
    return qHashMulti(seed, item.id, item.name, item.boardId, int(item.source), item.coverURL.value_or(QString()),
                      item.coverURL.has_value());
}
