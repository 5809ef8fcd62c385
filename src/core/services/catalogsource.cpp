/*
 * Routes catalogue requests by source: songs, playlists and tags go to the source's adapter,
 * boards to the ranking service. Both paths wrap the caller's completion with later(), which posts
 * the answer to the main thread. A source without an adapter gets an error posted the same way, so
 * callers see one order of events whichever path was taken: the request returns first, the
 * completion runs afterwards.
 */
#include "catalogsource.h"

#include "core/models/musicsourceprotocol.h"
#include "core/services/discovery/ranklistservice.h"
#include "core/services/sourceservices.h"
#include "platform/dispatch/dispatch.h"

// An empty adapter lookup is tolerated and acts as if no source had an adapter, but boards is used
// unchecked by the two board methods and must not be null when they are called.
PlatformCatalog::PlatformCatalog(AdapterLookup adapters, RankListService *boards, QObject *parent)
    : CatalogSource(parent), m_adapters(std::move(adapters)), m_boards(boards)
{
}

// Created on the first call, without a parent, and not deleted here, so the pointer stays usable
// for callers that keep it.
PlatformCatalog *PlatformCatalog::shared()
{
    static PlatformCatalog *catalog = new PlatformCatalog(&serviceFor, RankListService::shared());
    return catalog;
}

MusicSourceProtocol *PlatformCatalog::adapter(MusicSource source) const
{
    return m_adapters ? m_adapters(source) : nullptr;
}

template <typename T>
CatalogSource::Completion<T> PlatformCatalog::later(Completion<T> completion)
{
    // Adapters may answer at once or from another thread; askers always get a later main turn.
    return [self = QPointer<PlatformCatalog>(this), completion = std::move(completion)](Result<T> result) {
        // Once the catalogue has been destroyed, a late answer is dropped and the completion is
        // not called at all; callers must not count on it for cleanup.
        if (!self)
            return;
        // The completion is copied, not moved, because the wrapper's captures are const; the
        // result belongs to this call and can be moved on.
        dispatch::main(self.data(), [completion, result = std::move(result)] { completion(result); });
    };
}

namespace {

template <typename T>
void noAdapter(PlatformCatalog *catalog, CatalogSource::Completion<T> completion)
{
    // Calling the completion directly would run it before the request method had returned, unlike
    // an answer that comes through later().
    dispatch::main(catalog, [completion = std::move(completion)] {
        completion(Result<T>(ranklisterror::make(ranklisterror::UnsupportedSource)));
    });
}

} // namespace

QList<SortOption> PlatformCatalog::sortOptions(MusicSource source) const
{
    // This one answers directly instead of through a completion, so a missing adapter shows as an
    // empty list, not as an error.
    MusicSourceProtocol *a = adapter(source);
    return a ? a->sortOptions() : QList<SortOption>();
}

void PlatformCatalog::searchSongs(MusicSource source, const QString &keyword, int page,
                                  Completion<QList<Song>> completion)
{
    // Only one branch runs, so the completion is moved exactly once, either into the wrapper or
    // into the posted error. The other adapter requests follow the same pattern.
    if (MusicSourceProtocol *a = adapter(source))
        a->searchSongs(keyword, page, later(std::move(completion)));
    else
        noAdapter(this, std::move(completion));
}

void PlatformCatalog::searchPlaylists(MusicSource source, const QString &keyword, int page,
                                      Completion<QList<Playlist>> completion)
{
    if (MusicSourceProtocol *a = adapter(source))
        a->searchPlaylists(keyword, page, later(std::move(completion)));
    else
        noAdapter(this, std::move(completion));
}

void PlatformCatalog::fetchTags(MusicSource source, Completion<QList<TagCategory>> completion)
{
    if (MusicSourceProtocol *a = adapter(source))
        a->fetchTags(later(std::move(completion)));
    else
        noAdapter(this, std::move(completion));
}

void PlatformCatalog::fetchPlaylists(MusicSource source, const std::optional<Tag> &tag, const QString &sort,
                                     int page, Completion<QList<Playlist>> completion)
{
    // Tag, sort and page are handed over unchecked; what a missing tag or a page out of range
    // means is left to the adapter.
    if (MusicSourceProtocol *a = adapter(source))
        a->fetchPlaylists(tag, sort, page, later(std::move(completion)));
    else
        noAdapter(this, std::move(completion));
}

void PlatformCatalog::fetchPlaylistDetail(MusicSource source, const QString &playlistId,
                                          Completion<QList<Song>> completion)
{
    if (MusicSourceProtocol *a = adapter(source))
        a->fetchPlaylistDetail(playlistId, later(std::move(completion)));
    else
        noAdapter(this, std::move(completion));
}

void PlatformCatalog::fetchPlaylistSummary(MusicSource source, const QString &playlistId,
                                           Completion<PlaylistSummary> completion)
{
    if (MusicSourceProtocol *a = adapter(source))
        a->fetchPlaylistSummary(playlistId, later(std::move(completion)));
    else
        noAdapter(this, std::move(completion));
}

void PlatformCatalog::fetchBoards(MusicSource source, Completion<QList<RankListItem>> completion)
{
    // No adapter lookup happens for boards, so a source without an adapter gets whatever the
    // ranking service answers, not the error from noAdapter.
    m_boards->fetchBoards(source, later(std::move(completion)));
}

void PlatformCatalog::fetchBoardSongs(MusicSource source, const QString &boardId, int page,
                                      Completion<QList<Song>> completion)
{
    m_boards->fetchBoardSongs(source, boardId, page, later(std::move(completion)));
}
