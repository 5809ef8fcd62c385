/*
 * Implements FavoritesStore on plain members, so that code written against the interface can be
 * driven by a test. A test fills the state with setPlaylists and setStarred, the getters hand that
 * state out, and calls keeps the log to compare afterwards. The question whether a song is a
 * favourite goes to a separate hash of song ids, which has to stay in step with the playlists.
 */
#pragma once

#include "core/library/favoritesstore.h"

#include <QHash>
#include <QStringList>

// Favourites in memory: a default playlist "liked" and whatever a test adds. Songs come and go
// like in the real store (favoriteChanged for each song id that appears or leaves); other
// actions are recorded in calls.
class FakeFavoritesStore final : public FavoritesStore {
    Q_OBJECT
public:
    explicit FakeFavoritesStore(QObject *parent = nullptr);

    // Public, so a test can compare it or clear it between steps; the entries stand in the order
    // the actions came in.
    QStringList calls;

    // Replaces the playlists (publishing the changed favourites).
    void setPlaylists(const QList<FavoritePlaylist> &playlists);
    void setStarred(const QList<StarredPlaylist> &starred);
    // Emits the store's signal directly, without going through notify(), so a test can check how a
    // listener shows a toast.
    void raiseToast(const QString &text) { Q_EMIT toastRequested(text); }
    static FavoritedSong songFor(const Track &track);

    // Returns a reference to the member, so a caller that wants the earlier list after a later
    // setPlaylists has to copy it first.
    const QList<FavoritePlaylist> &playlists() const override { return m_playlists; }
    const QList<StarredPlaylist> &starredPlaylists() const override { return m_starred; }
    PlaylistSortOption sortOption() const override { return m_sort; }
    void setSortOption(PlaylistSortOption option) override;
    // Both sorted getters return the stored order and do not look at m_sort. A test therefore gets
    // its playlists back in the order it gave them, whatever sort option is set.
    QList<FavoritePlaylist> sortedPlaylists() const override { return m_playlists; }
    QList<StarredPlaylist> sortedStarredPlaylists() const override { return m_starred; }
    FavoritePlaylist defaultPlaylist() const override;
    std::optional<FavoritePlaylist> playlist(const QString &id) const override;
    void notify(const QString &text) override;

    void createPlaylist(const QString &name) override;
    void deletePlaylist(const QString &id) override;
    void renamePlaylist(const QString &id, const QString &newName) override;
    void movePlaylist(const QString &draggedId, const QString &targetId) override;

    // Looks in the hash and does not walk the playlists, so a song put into m_playlists without
    // its entry in m_keys would not count as a favourite.
    bool isFavorited(const QString &songId) const override { return m_keys.contains(songId); }
    bool isFavorited(const Track &track) const override;
    // An invalid key is not a favourite, whatever its id; a valid one is judged by its id alone,
    // through the lookup above.
    bool isFavorited(const SongKey &key) const override { return key.isValid() && isFavorited(key.id); }
    void toggleFavoriteInDefault(const Track &track) override;
    void addFavorite(const Track &track, const QString &playlistId) override;
    void addFavoriteToDefault(const Track &track) override;
    void removeFavorite(const QString &songId, const QString &fromPlaylistId = QString()) override;
    void removeSongs(const QSet<QString> &songIds, const QString &playlistId) override;
    void moveSongs(const QSet<QString> &songIds, const QString &fromPlaylistId, const QString &toPlaylistId) override;
    void moveSongInPlaylist(const QString &playlistId, const QString &draggedSongId,
                            const QString &targetSongId) override;
    void playSong(const FavoritedSong &song, const QString &playlistId) override;
    void playPlaylist(const QString &playlistId) override;
    // Does nothing and leaves no entry in calls, so a test cannot tell from the log that a cover
    // was asked for.
    void resolveCoverIfNeeded(const FavoritedSong &, const QString &) override {}

    void starPlaylist(const Playlist &playlist) override;
    void starRankList(const RankListItem &item, qint64 total = 0) override;
    void unstarPlaylist(const QString &id) override;
    bool isPlaylistStarred(const Playlist &playlist) const override;
    bool isRankListStarred(const RankListItem &item) const override;

    // Recorded only; the import fails and the export names no file.
    void importVoraduPlaylistInBackground(const QByteArray &data, std::function<void(Status)> done) override;
    Result<QString> exportPlaylistToVoradu(const QString &id) override;
    void exportPlaylistToVoraduInBackground(const QString &id, std::function<void(Result<QString>)> done) override;
    // The two are logged separately, so a test can check that other actions fall between the begin
    // and the end.
    void beginDeferredSave() override { calls << QStringLiteral("beginDeferredSave"); }
    void endDeferredSave() override { calls << QStringLiteral("endDeferredSave"); }

private:
    qsizetype indexOf(const QString &playlistId) const;

    QList<FavoritePlaylist> m_playlists;
    QList<StarredPlaylist> m_starred;
    // Song id to key; the hash behind isFavorited(songId).
    QHash<QString, SongKey> m_keys;
    PlaylistSortOption m_sort = PlaylistSortOption::dateNewest;
};
