/*
 * Turns each catalog call into one line of text, the method name followed by its arguments, and
 * passes it with the completion to hold(). Nothing is completed here: a completion runs only after
 * the test calls answer(), which sends it through deliverLater(). Tests compare these lines
 * literally, so their wording and argument order are part of the fake's contract.
 */
#include "fakecatalogsource.h"

#include "platform/dispatch/dispatch.h"

// The function owns copies of the completion and the result, so answer() can drop the pending
// entry before this runs.
void FakeCatalogSource::deliverLater(std::function<void()> fn)
{
    dispatch::main(this, std::move(fn));
}

void FakeCatalogSource::searchSongs(MusicSource source, const QString &keyword, int page,
                                    Completion<QList<Song>> completion)
{
    hold(QStringLiteral("searchSongs %1 %2 %3").arg(musicsource::rawValue(source), keyword).arg(page),
         std::move(completion));
}

void FakeCatalogSource::searchPlaylists(MusicSource source, const QString &keyword, int page,
                                        Completion<QList<Playlist>> completion)
{
    hold(QStringLiteral("searchPlaylists %1 %2 %3").arg(musicsource::rawValue(source), keyword).arg(page),
         std::move(completion));
}

void FakeCatalogSource::fetchTags(MusicSource source, Completion<QList<TagCategory>> completion)
{
    hold(QStringLiteral("fetchTags ") + musicsource::rawValue(source), std::move(completion));
}

void FakeCatalogSource::fetchPlaylists(MusicSource source, const std::optional<Tag> &tag, const QString &sort,
                                       int page, Completion<QList<Playlist>> completion)
{
    // A missing tag is written as "-" so the later fields keep their places: source kw, sort "hot"
    // and page 2 give "fetchPlaylists kw - hot 2".
    hold(QStringLiteral("fetchPlaylists %1 %2 %3 %4")
             .arg(musicsource::rawValue(source), tag ? tag->id : QStringLiteral("-"), sort)
             .arg(page),
         std::move(completion));
}

void FakeCatalogSource::fetchPlaylistDetail(MusicSource source, const QString &playlistId,
                                            Completion<QList<Song>> completion)
{
    // Shares its result type, a list of songs, with searchSongs() and fetchBoardSongs(). The type
    // check in answer() cannot tell these apart, so the test must pick the right index.
    hold(QStringLiteral("fetchPlaylistDetail %1 %2").arg(musicsource::rawValue(source), playlistId),
         std::move(completion));
}

void FakeCatalogSource::fetchPlaylistSummary(MusicSource source, const QString &playlistId,
                                             Completion<PlaylistSummary> completion)
{
    hold(QStringLiteral("fetchPlaylistSummary %1 %2").arg(musicsource::rawValue(source), playlistId),
         std::move(completion));
}

void FakeCatalogSource::fetchBoards(MusicSource source, Completion<QList<RankListItem>> completion)
{
    hold(QStringLiteral("fetchBoards ") + musicsource::rawValue(source), std::move(completion));
}

void FakeCatalogSource::fetchBoardSongs(MusicSource source, const QString &boardId, int page,
                                        Completion<QList<Song>> completion)
{
    hold(QStringLiteral("fetchBoardSongs %1 %2 %3").arg(musicsource::rawValue(source), boardId).arg(page),
         std::move(completion));
}
