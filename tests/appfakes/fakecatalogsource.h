#pragma once

#include "core/services/catalogsource.h"

#include <QStringList>
#include <QVariant>

#include <functional>

// A catalog that holds every request until the test answers it. Each request is recorded in
// requests ("searchSongs kw 晴天 1", "fetchPlaylistDetail wy 123", ...) and its completion kept
// in order; answer(i, value) completes one on a later main-thread turn, like the real catalog.
class FakeCatalogSource final : public CatalogSource {
    Q_OBJECT
public:
    using CatalogSource::CatalogSource;

    QStringList requests;
    QHash<MusicSource, QList<SortOption>> sorts;

    qsizetype pending() const { return m_pending.size(); }
    // Completes the request at index (in the order made) with a value of the type it expects,
    // or with an error; false when the index or the type does not fit.
    template <typename T>
    bool answer(qsizetype index, const Result<T> &result)
    {
        if (index < 0 || index >= m_pending.size() || m_pending.at(index).type != QMetaType::fromType<T>())
            return false;
        auto deliver = m_pending.at(index).deliver;
        m_pending.removeAt(index);
        deliverLater([deliver, result] { deliver(&result); });
        return true;
    }

    QList<SortOption> sortOptions(MusicSource source) const override { return sorts.value(source); }
    void searchSongs(MusicSource source, const QString &keyword, int page, Completion<QList<Song>> completion) override;
    void searchPlaylists(MusicSource source, const QString &keyword, int page,
                         Completion<QList<Playlist>> completion) override;
    void fetchTags(MusicSource source, Completion<QList<TagCategory>> completion) override;
    void fetchPlaylists(MusicSource source, const std::optional<Tag> &tag, const QString &sort, int page,
                        Completion<QList<Playlist>> completion) override;
    void fetchPlaylistDetail(MusicSource source, const QString &playlistId,
                             Completion<QList<Song>> completion) override;
    void fetchPlaylistSummary(MusicSource source, const QString &playlistId,
                              Completion<PlaylistSummary> completion) override;
    void fetchBoards(MusicSource source, Completion<QList<RankListItem>> completion) override;
    void fetchBoardSongs(MusicSource source, const QString &boardId, int page,
                         Completion<QList<Song>> completion) override;

private:
    struct Pending {
        QMetaType type;
        std::function<void(const void *result)> deliver;
    };
    template <typename T>
    void hold(const QString &request, Completion<T> completion)
    {
        requests << request;
        m_pending.append({QMetaType::fromType<T>(), [completion](const void *result) {
                              completion(*static_cast<const Result<T> *>(result));
                          }});
    }
    void deliverLater(std::function<void()> fn);

    QList<Pending> m_pending;
};
