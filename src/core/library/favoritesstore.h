#pragma once

#include "core/library/favoriterecords.h"
#include "core/models/records.h"
#include "core/models/songkey.h"
#include "platform/error.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class Track;
struct RankListItem;

// What the screens ask of the favourites: the user playlists and their songs, the heart, the
// starred platform playlists and rank lists, and the playlist files. FavoritesManager implements
// it; view-model tests use a fake. Main thread only.
class FavoritesStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- Lists ----
    virtual const QList<FavoritePlaylist> &playlists() const = 0;
    virtual const QList<StarredPlaylist> &starredPlaylists() const = 0;
    virtual PlaylistSortOption sortOption() const = 0;
    virtual void setSortOption(PlaylistSortOption option) = 0;
    virtual QList<FavoritePlaylist> sortedPlaylists() const = 0;
    virtual QList<StarredPlaylist> sortedStarredPlaylists() const = 0;
    virtual FavoritePlaylist defaultPlaylist() const = 0;
    virtual std::optional<FavoritePlaylist> playlist(const QString &id) const = 0;
    // Asks the shell to show text as a toast (toastRequested).
    virtual void notify(const QString &text) = 0;

    // ---- User playlists ----
    virtual void createPlaylist(const QString &name) = 0;
    virtual void deletePlaylist(const QString &id) = 0;
    virtual void renamePlaylist(const QString &id, const QString &newName) = 0;
    virtual void movePlaylist(const QString &draggedId, const QString &targetId) = 0;

    // ---- Songs ----
    // True when any playlist holds a song with that id.
    virtual bool isFavorited(const QString &songId) const = 0;
    virtual bool isFavorited(const Track &track) const = 0;
    // The same for a row's key (answers by the key's id, as the heart does).
    virtual bool isFavorited(const SongKey &key) const = 0;
    // The heart: takes the song out of the playlist that holds it, else adds it to the default one.
    virtual void toggleFavoriteInDefault(const Track &track) = 0;
    virtual void addFavorite(const Track &track, const QString &playlistId) = 0;
    virtual void addFavoriteToDefault(const Track &track) = 0;
    virtual void removeFavorite(const QString &songId, const QString &fromPlaylistId = QString()) = 0;
    virtual void removeSongs(const QSet<QString> &songIds, const QString &playlistId) = 0;
    virtual void moveSongs(const QSet<QString> &songIds, const QString &fromPlaylistId,
                           const QString &toPlaylistId) = 0;
    virtual void moveSongInPlaylist(const QString &playlistId, const QString &draggedSongId,
                                    const QString &targetSongId) = 0;
    virtual void playSong(const FavoritedSong &song, const QString &playlistId) = 0;
    virtual void playPlaylist(const QString &playlistId) = 0;
    virtual void resolveCoverIfNeeded(const FavoritedSong &song, const QString &playlistId) = 0;

    // ---- Starred platform playlists and rank lists ----
    virtual void starPlaylist(const Playlist &playlist) = 0;
    virtual void starRankList(const RankListItem &item, qint64 total = 0) = 0;
    virtual void unstarPlaylist(const QString &id) = 0;
    virtual bool isPlaylistStarred(const Playlist &playlist) const = 0;
    virtual bool isRankListStarred(const RankListItem &item) const = 0;

    // ---- LX Music playlist files ----
    // Adds the playlist the bytes hold, read off the main thread; done gets the outcome on the
    // main thread (a failure for content that cannot be read).
    virtual void importVoraduPlaylistInBackground(const QByteArray &data, std::function<void(Status)> done) = 0;
    // Writes the playlist into a temporary "<name>.lxmc" file and gives its path.
    virtual Result<QString> exportPlaylistToVoradu(const QString &id) = 0;
    // The same, with the file written on the pool; done runs on the main thread (at once when
    // there is no such playlist).
    virtual void exportPlaylistToVoraduInBackground(const QString &id, std::function<void(Result<QString>)> done) = 0;

    // Changes made between these calls (the steps of one drag) are written once, at the end.
    // Calls nest.
    virtual void beginDeferredSave() = 0;
    virtual void endDeferredSave() = 0;

Q_SIGNALS:
    void playlistsChanged();
    void starredPlaylistsChanged();
    void sortOptionChanged();
    // A stored file could not be read (it was set aside) or a save failed.
    void storageFailed(const Error &error);
    // A song id came into the favourites (true) or left the last playlist holding it (false).
    void favoriteChanged(const SongKey &key, bool favorited);
    // One user playlist was added at index, changed (name or songs), removed, or moved.
    void playlistInserted(const QString &playlistId, int index);
    void playlistUpdated(const QString &playlistId);
    void playlistRemoved(const QString &playlistId, int index);
    void playlistMoved(const QString &playlistId, int from, int to);
    // A short message for the shell's one toast.
    void toastRequested(const QString &text);
};
