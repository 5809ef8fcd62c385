/*
 * Keeps favourite and starred playlists in memory and emits the store's signals as they change.
 * Each edit copies the list, changes the copy and gives it to setPlaylists() or setStarred(),
 * which replace the state and then notify. Signals about a single playlist follow after that, so
 * their ids and indexes fit the new list. Many actions also add a line to calls, and some, such as
 * the moves and playback, do nothing else. Dates are fixed at the epoch so results do not depend
 * on when a test runs.
 */
#include "fakefavoritesstore.h"

#include "core/models/ranklistitem.h"
#include "core/player/track.h"

FakeFavoritesStore::FakeFavoritesStore(QObject *parent) : FavoritesStore(parent)
{
    // The default playlist is there from the start; addFavoriteToDefault() finds it by the id
    // "liked".
    m_playlists.append({QStringLiteral("liked"), QStringLiteral("我喜欢"), QDateTime::fromSecsSinceEpoch(0), {}});
}

FavoritedSong FakeFavoritesStore::songFor(const Track &track)
{
    const SongKey key = SongKey::of(track);
    return {key.id, track.name(), track.artist(), track.coverUrl(), key.source, std::nullopt,
            QDateTime::fromSecsSinceEpoch(0)};
}

// Replaces all playlists and works out which songs became favourites or stopped being so. A song
// counts once however many playlists hold it: taking it out of one while another still has it
// emits no favoriteChanged.
void FakeFavoritesStore::setPlaylists(const QList<FavoritePlaylist> &playlists)
{
    m_playlists = playlists;
    QHash<QString, SongKey> keys;
    for (const FavoritePlaylist &p : playlists) {
        for (const FavoritedSong &s : p.songs) {
            // Songs are told apart by id alone; the first one found supplies the key that the
            // signal carries.
            if (!keys.contains(s.id))
                keys.insert(s.id, SongKey::of(s));
        }
    }
    // m_keys is replaced before any signal goes out, and the old map stays available for the
    // comparison below.
    const QHash<QString, SongKey> old = std::exchange(m_keys, keys);
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (!m_keys.contains(it.key()))
            Q_EMIT favoriteChanged(it.value(), false);
    }
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
        if (!old.contains(it.key()))
            Q_EMIT favoriteChanged(it.value(), true);
    }
    Q_EMIT playlistsChanged();
}

void FakeFavoritesStore::setStarred(const QList<StarredPlaylist> &starred)
{
    m_starred = starred;
    Q_EMIT starredPlaylistsChanged();
}

void FakeFavoritesStore::setSortOption(PlaylistSortOption option)
{
    m_sort = option;
    Q_EMIT sortOptionChanged();
}

qsizetype FakeFavoritesStore::indexOf(const QString &playlistId) const
{
    for (qsizetype i = 0; i < m_playlists.size(); ++i) {
        if (m_playlists.at(i).id == playlistId)
            return i;
    }
    // Callers treat a negative index as an unknown playlist.
    return -1;
}

FavoritePlaylist FakeFavoritesStore::defaultPlaylist() const
{
    const qsizetype i = indexOf(QStringLiteral("liked"));
    // If a test has set playlists without "liked", an empty stand-alone one is returned; it is not
    // added to the store.
    return i >= 0 ? m_playlists.at(i) : FavoritePlaylist{QStringLiteral("liked"), QStringLiteral("我喜欢"), {}, {}};
}

std::optional<FavoritePlaylist> FakeFavoritesStore::playlist(const QString &id) const
{
    const qsizetype i = indexOf(id);
    return i >= 0 ? std::optional<FavoritePlaylist>(m_playlists.at(i)) : std::nullopt;
}

void FakeFavoritesStore::createPlaylist(const QString &name)
{
    calls << QStringLiteral("createPlaylist ") + name;
    QList<FavoritePlaylist> list = m_playlists;
    list.append({QUuid::createUuid().toString(QUuid::WithoutBraces), name, QDateTime::fromSecsSinceEpoch(0), {}});
    setPlaylists(list);
    // Emitted once the playlist is in place: with only "liked" before, the new one is reported at
    // index 1.
    Q_EMIT playlistInserted(list.last().id, int(list.size()) - 1);
}

void FakeFavoritesStore::deletePlaylist(const QString &id)
{
    // Recorded before the lookup, so a call with an unknown id still shows in calls although
    // nothing changes.
    calls << QStringLiteral("deletePlaylist ") + id;
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    list.removeAt(i);
    setPlaylists(list);
    // The index is the position the playlist had before it was removed.
    Q_EMIT playlistRemoved(id, int(i));
}

void FakeFavoritesStore::renamePlaylist(const QString &id, const QString &newName)
{
    calls << QStringLiteral("renamePlaylist %1 %2").arg(id, newName);
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    list[i].name = newName;
    setPlaylists(list);
    Q_EMIT playlistUpdated(id);
}

void FakeFavoritesStore::movePlaylist(const QString &draggedId, const QString &targetId)
{
    // Only recorded: the order of the playlists stays as it was.
    calls << QStringLiteral("movePlaylist %1 %2").arg(draggedId, targetId);
}

bool FakeFavoritesStore::isFavorited(const Track &track) const
{
    return isFavorited(SongKey::of(track));
}

void FakeFavoritesStore::toggleFavoriteInDefault(const Track &track)
{
    calls << QStringLiteral("toggleFavoriteInDefault ") + track.name();
    // Asks whether the track is a favourite at all, so a track that sits only in another playlist
    // is removed rather than added to "liked".
    if (isFavorited(track))
        removeFavorite(SongKey::of(track).id);
    else
        addFavoriteToDefault(track);
}

void FakeFavoritesStore::addFavorite(const Track &track, const QString &playlistId)
{
    const qsizetype i = indexOf(playlistId);
    if (i < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    // New songs go to the front. An unknown playlist id changes nothing, and the addition leaves
    // no line in calls.
    list[i].songs.prepend(songFor(track));
    setPlaylists(list);
    Q_EMIT playlistUpdated(playlistId);
}

void FakeFavoritesStore::addFavoriteToDefault(const Track &track)
{
    addFavorite(track, QStringLiteral("liked"));
}

// Removes the first match only and then stops. An empty fromPlaylistId searches the playlists in
// order; otherwise just the named one is looked at. Without a match there is no signal.
void FakeFavoritesStore::removeFavorite(const QString &songId, const QString &fromPlaylistId)
{
    QList<FavoritePlaylist> list = m_playlists;
    for (FavoritePlaylist &p : list) {
        if (!fromPlaylistId.isEmpty() && p.id != fromPlaylistId)
            continue;
        for (qsizetype j = 0; j < p.songs.size(); ++j) {
            if (p.songs.at(j).id == songId) {
                p.songs.removeAt(j);
                const QString id = p.id;
                setPlaylists(list);
                Q_EMIT playlistUpdated(id);
                return;
            }
        }
    }
}

void FakeFavoritesStore::removeSongs(const QSet<QString> &songIds, const QString &playlistId)
{
    const qsizetype i = indexOf(playlistId);
    if (i < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    list[i].songs.removeIf([&](const FavoritedSong &s) { return songIds.contains(s.id); });
    setPlaylists(list);
    // Emitted for a known playlist even when none of the ids were in it.
    Q_EMIT playlistUpdated(playlistId);
}

void FakeFavoritesStore::moveSongs(const QSet<QString> &songIds, const QString &fromPlaylistId,
                                   const QString &toPlaylistId)
{
    QStringList ids(songIds.cbegin(), songIds.cend());
    // A QSet has no fixed order, so the ids are sorted to make the line predictable: b and a are
    // recorded as "a,b".
    ids.sort();
    calls << QStringLiteral("moveSongs %1 %2 %3").arg(ids.join(u','), fromPlaylistId, toPlaylistId);
}

void FakeFavoritesStore::moveSongInPlaylist(const QString &playlistId, const QString &draggedSongId,
                                            const QString &targetSongId)
{
    calls << QStringLiteral("moveSongInPlaylist %1 %2 %3").arg(playlistId, draggedSongId, targetSongId);
}

void FakeFavoritesStore::playSong(const FavoritedSong &song, const QString &playlistId)
{
    calls << QStringLiteral("playSong %1 %2").arg(song.id, playlistId);
}

void FakeFavoritesStore::playPlaylist(const QString &playlistId)
{
    calls << QStringLiteral("playPlaylist ") + playlistId;
}

void FakeFavoritesStore::starPlaylist(const Playlist &playlist)
{
    // Records the playlist's sourceId, whereas unstarPlaylist() takes and records the id of the
    // starred entry.
    calls << QStringLiteral("starPlaylist ") + playlist.sourceId;
    QList<StarredPlaylist> list = m_starred;
    list.prepend(StarredPlaylist::fromPlaylist(playlist, QDateTime::fromSecsSinceEpoch(0)));
    setStarred(list);
}

void FakeFavoritesStore::starRankList(const RankListItem &item, qint64 total)
{
    calls << QStringLiteral("starRankList ") + item.id;
    QList<StarredPlaylist> list = m_starred;
    list.prepend(StarredPlaylist::fromRankList(item, total, QDateTime::fromSecsSinceEpoch(0)));
    setStarred(list);
}

void FakeFavoritesStore::unstarPlaylist(const QString &id)
{
    calls << QStringLiteral("unstarPlaylist ") + id;
    QList<StarredPlaylist> list = m_starred;
    list.removeIf([&](const StarredPlaylist &s) { return s.id == id; });
    setStarred(list);
}

bool FakeFavoritesStore::isPlaylistStarred(const Playlist &playlist) const
{
    // Derives the id a starred entry would have and looks for it; the playlist's own fields are
    // not compared.
    const QString id = StarredPlaylist::playlistId(playlist);
    return std::any_of(m_starred.cbegin(), m_starred.cend(), [&](const StarredPlaylist &s) { return s.id == id; });
}

bool FakeFavoritesStore::isRankListStarred(const RankListItem &item) const
{
    const QString id = StarredPlaylist::rankListId(item);
    return std::any_of(m_starred.cbegin(), m_starred.cend(), [&](const StarredPlaylist &s) { return s.id == id; });
}

void FakeFavoritesStore::notify(const QString &text)
{
    calls << QStringLiteral("notify ") + text;
    Q_EMIT toastRequested(text);
}

void FakeFavoritesStore::importVoraduPlaylistInBackground(const QByteArray &data, std::function<void(Status)> done)
{
    calls << QStringLiteral("importVoraduPlaylist %1").arg(data.size());
    // Fails whatever the data holds, and does so before returning, which lets tests follow the
    // error path; only the byte count is recorded.
    if (done)
        done(Error{QStringLiteral("VoraduImport"), -1, QStringLiteral("解析失败")});
}

void FakeFavoritesStore::exportPlaylistToVoraduInBackground(const QString &id, std::function<void(Result<QString>)> done)
{
    // Runs done before returning. It must be callable: an empty std::function would throw here,
    // while the import above accepts one.
    done(exportPlaylistToVoradu(id));
}

Result<QString> FakeFavoritesStore::exportPlaylistToVoradu(const QString &id)
{
    // Fails for existing playlists too, so calls is where a test sees which id was asked for.
    calls << QStringLiteral("exportPlaylistToVoradu ") + id;
    return Error{QStringLiteral("FavoritesManager"), -404, QStringLiteral("找不到该歌单")};
}
