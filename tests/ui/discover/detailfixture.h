/*
 * Builds Song records for tests: song() fills one from its arguments, and songs() calls it to make
 * a numbered list.
 */
#pragma once

#include "core/models/records.h"

#include <QList>
#include <QString>

// Songs for the detail screens' tests.
namespace detailfixture {

inline Song song(const QString &sourceId, const QString &name, const QString &artist = QStringLiteral("周杰伦"),
                 const QString &album = QStringLiteral("叶惠美"), double duration = 215,
                 MusicSource source = MusicSource::kuwo)
{
    // Fields not set here, such as id, keep what Song itself gives them.
    Song s;
    s.sourceId = sourceId;
    s.name = name;
    s.artist = artist;
    s.album = album;
    s.duration = duration;
    s.source = source;
    return s;
}

// n songs "<prefix>1" .. "<prefix>n" with ids "<prefix>-1" ...
inline QList<Song> songs(int n, const QString &prefix = QStringLiteral("歌"))
{
    QList<Song> list;
    // With n at zero or below the loop is skipped and the list is empty.
    for (int i = 1; i <= n; ++i)
        list.append(song(prefix + u'-' + QString::number(i), prefix + QString::number(i)));
    return list;
}

} // namespace detailfixture
