/*
 * Stands in for a music platform and offers two helpers for building and comparing lists. Tag,
 * playlist, detail and song search requests log one text line and park their completion, so the
 * test decides when to answer by calling the stored completion itself. The other three requests
 * answer with InvalidResponse before they return and leave no log line. The free functions build a
 * Song and flatten a list to texts.
 */
#pragma once

// A platform adapter for discover tests: records every call and keeps its completion until the
// test answers it, in any order.

#include "core/models/musicsourceprotocol.h"

#include <QStringList>

class FakeAdapter final : public MusicSourceProtocol {
public:
    explicit FakeAdapter(QString code, QList<SortOption> sortOptions = {})
        : m_code(std::move(code)), m_sortOptions(std::move(sortOptions)) {}

    QString id() const override { return m_code; }
    QString name() const override { return m_code; }
    QList<SortOption> sortOptions() const override { return m_sortOptions; }

    void fetchTags(Completion<QList<TagCategory>> completion) override
    {
        calls.append(QStringLiteral("tags"));
        tags.append(std::move(completion));
    }
    void fetchPlaylists(const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override
    {
        // A missing tag is logged as "-", so no tag, sort "hot" and page 1 give "playlists - hot
        // 1".
        calls.append(QStringLiteral("playlists %1 %2 %3").arg(tag ? tag->id : QStringLiteral("-"), sort).arg(page));
        playlists.append(std::move(completion));
    }
    void fetchPlaylistDetail(const QString &id, Completion<QList<Song>> completion) override
    {
        calls.append(QStringLiteral("detail ") + id);
        songs.append(std::move(completion));
    }
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override
    {
        calls.append(QStringLiteral("search %1|%2").arg(keyword).arg(page));
        searches.append(std::move(completion));
    }
    void searchPlaylists(const QString &, int, Completion<QList<Playlist>> completion) override
    {
        completion(adaptererror::make(adaptererror::InvalidResponse));
    }
    void fetchPlaylistSummary(const QString &, Completion<PlaylistSummary> completion) override
    {
        completion(adaptererror::make(adaptererror::InvalidResponse));
    }
    void fetchLyric(const QString &, Completion<Lyric> completion) override
    {
        completion(adaptererror::make(adaptererror::InvalidResponse));
    }

    // One log is shared by the four recorded request kinds, in call order. The completion lists
    // are per kind, and answering removes nothing, so index n stays the n-th request of that kind.
    QStringList calls;
    QList<Completion<QList<TagCategory>>> tags;
    QList<Completion<QList<Playlist>>> playlists;
    QList<Completion<QList<Song>>> songs;
    QList<Completion<QList<Song>>> searches;

private:
    QString m_code;
    QList<SortOption> m_sortOptions;
};

// Fields not set here keep the defaults of Song.
inline Song song(const QString &name, const QString &artist, const QString &sourceId,
                 std::optional<QString> cover = std::nullopt, MusicSource source = MusicSource::kuwo)
{
    Song s;
    s.name = name;
    s.artist = artist;
    s.sourceId = sourceId;
    s.coverURL = std::move(cover);
    s.source = source;
    return s;
}

// One text per item, for comparing lists.
template <typename T, typename F>
QStringList texts(const QList<T> &items, F text)
{
    QStringList out;
    for (const T &item : items)
        out.append(text(item));
    return out;
}
