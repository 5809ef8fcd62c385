#pragma once

#include "core/models/ranklistitem.h"
#include "core/models/musicsource.h"
#include "core/models/records.h"
#include "platform/error.h"

#include <QObject>

#include <functional>
#include <optional>

class RankListService;
class MusicSourceProtocol;

// What the screens ask of the five platforms: search, the playlist square and its tags, playlist
// details and the rank lists. Stateless: every request stands alone, so two screens asking at
// once never see each other's answers; the asker keeps its own loading flag and drops answers
// it no longer wants. Every completion runs exactly once, on the main thread, never before the
// call returns. Pages count from 1.
class CatalogSource : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Completion = std::function<void(Result<T>)>;

    using QObject::QObject;

    virtual QList<SortOption> sortOptions(MusicSource source) const = 0;
    virtual void searchSongs(MusicSource source, const QString &keyword, int page,
                             Completion<QList<Song>> completion) = 0;
    virtual void searchPlaylists(MusicSource source, const QString &keyword, int page,
                                 Completion<QList<Playlist>> completion) = 0;
    virtual void fetchTags(MusicSource source, Completion<QList<TagCategory>> completion) = 0;
    // One page of the square; tag absent means the platform's default square, sort is an
    // option's name.
    virtual void fetchPlaylists(MusicSource source, const std::optional<Tag> &tag, const QString &sort, int page,
                                Completion<QList<Playlist>> completion) = 0;
    virtual void fetchPlaylistDetail(MusicSource source, const QString &playlistId,
                                     Completion<QList<Song>> completion) = 0;
    virtual void fetchPlaylistSummary(MusicSource source, const QString &playlistId,
                                      Completion<PlaylistSummary> completion) = 0;
    virtual void fetchBoards(MusicSource source, Completion<QList<RankListItem>> completion) = 0;
    virtual void fetchBoardSongs(MusicSource source, const QString &boardId, int page,
                                 Completion<QList<Song>> completion) = 0;
};

// The app's catalog: the platform adapters and the rank-list service.
class PlatformCatalog final : public CatalogSource {
    Q_OBJECT
public:
    using AdapterLookup = std::function<MusicSourceProtocol *(MusicSource)>;

    PlatformCatalog(AdapterLookup adapters, RankListService *boards, QObject *parent = nullptr);
    static PlatformCatalog *shared();

    QList<SortOption> sortOptions(MusicSource source) const override;
    void searchSongs(MusicSource source, const QString &keyword, int page,
                     Completion<QList<Song>> completion) override;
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
    MusicSourceProtocol *adapter(MusicSource source) const;
    // Wraps a completion so it runs on a later main-thread turn, and only while this catalog lives.
    template <typename T>
    Completion<T> later(Completion<T> completion);

    AdapterLookup m_adapters;
    RankListService *m_boards;
};
