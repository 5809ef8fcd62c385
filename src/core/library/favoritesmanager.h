#pragma once

#include "core/library/favoriterecords.h"
#include "core/library/favoritesstore.h"
#include "core/models/records.h"
#include "core/models/musicsource.h"
#include "platform/error.h"
#include "platform/files/coalescedfilewriter.h"
#include "platform/files/filelocations.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class MusicSourceProtocol;
class SettingsStore;
class Track;
struct RankListItem;

// The user's favourites: user playlists (with the default playlist "liked"), starred platform
// playlists and rank lists, the list order and the favourites toast. Keeps each list in a JSON
// file in the data folder, written atomically off the main thread after a change (a burst of
// changes is one write; flush() writes what waits); a stored file that cannot be read is set
// aside, never overwritten. Main thread only.
class FavoritesManager final : public FavoritesStore {
    Q_OBJECT
    Q_PROPERTY(QList<FavoritePlaylist> playlists READ playlists NOTIFY playlistsChanged FINAL)
    Q_PROPERTY(QList<StarredPlaylist> starredPlaylists READ starredPlaylists NOTIFY starredPlaylistsChanged FINAL)
    Q_PROPERTY(PlaylistSortOption sortOption READ sortOption WRITE setSortOption NOTIFY sortOptionChanged FINAL)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged FINAL)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loaded FINAL)
public:
    // The platform adapter for a platform (the KuGou one repairs covers); null when none.
    using AdapterLookup = std::function<MusicSourceProtocol *(MusicSource)>;
    // Replaces the player's queue and starts the track at startIndex.
    using PlayQueue = std::function<void(const QList<Track> &tracks, int startIndex)>;

    static inline const QString kDefaultPlaylistId = QStringLiteral("liked");
    static inline const QString kDefaultPlaylistName = QStringLiteral("我喜欢");
    static inline const QString kPlaylistsFileName = QStringLiteral("favorite_playlists.json");
    static inline const QString kStarredFileName = QStringLiteral("starred_playlists.json");
    static inline const QString kLegacySongsFileName = QStringLiteral("favorite_songs.json");

    // Reads the stored list order, then loads the stored lists off the main thread (moving a
    // legacy song file into the default playlist) and makes sure the default playlist exists;
    // loaded() says when. Until then the lists are empty and changes are refused.
    FavoritesManager(SettingsStore *settings, FileLocations locations, Clock *clock, AdapterLookup adapters,
                     PlayQueue playQueue, QObject *parent = nullptr);
    ~FavoritesManager() override;

    // The app's instance; wireShared() must have handed it the adapters and the player first.
    static FavoritesManager *shared();
    static void wireShared(AdapterLookup adapters, PlayQueue playQueue);

    const QList<FavoritePlaylist> &playlists() const override { return m_playlists; }
    const QList<StarredPlaylist> &starredPlaylists() const override { return m_starred; }
    PlaylistSortOption sortOption() const override { return m_sortOption; }
    // Stores the option's label, also when it is unchanged.
    void setSortOption(PlaylistSortOption option) override;

    QList<FavoritePlaylist> sortedPlaylists() const override;
    QList<StarredPlaylist> sortedStarredPlaylists() const override;

    // The stored default playlist, or a new empty one (not stored).
    FavoritePlaylist defaultPlaylist() const override;
    std::optional<FavoritePlaylist> playlist(const QString &id) const override;
    std::optional<FavoritePlaylist> playlistContaining(const QString &songId) const;

    // Asks the shell to show text as a toast.
    void notify(const QString &text) override;

    // Schedule a write of the whole list; false (and the user is told) when it cannot be written.
    // toastWhenSaved shows once the write has landed; a write that fails is told through
    // storageFailed and the toast "保存失败：<cause>" instead.
    bool savePlaylists(const QString &toastWhenSaved = QString());
    bool saveStarredPlaylists(const QString &toastWhenSaved = QString());
    // Writes what waits now (at quit); false when a write failed.
    bool flush();

    // User playlists.
    void createPlaylist(const QString &name) override;
    void deletePlaylist(const QString &id) override;
    void renamePlaylist(const QString &id, const QString &newName) override;
    void movePlaylist(const QString &draggedId, const QString &targetId) override;

    // Favourite songs, found by their song id.
    bool isFavorited(const QString &songId) const override;
    bool isFavorited(const Track &track) const override;
    bool isFavorited(const SongKey &key) const override;
    // Adds the song to the playlist, moving it out of another playlist that holds it first.
    void addFavorite(const Track &track, const QString &playlistId) override;
    void addFavoriteToDefault(const Track &track) override;
    // The heart: takes one copy of the song out when any playlist holds it, else adds it to the
    // default playlist.
    void toggleFavoriteInDefault(const Track &track) override;
    void removeFavorite(const Track &track);
    // Removes one copy: from the given playlist, or without one from the first that holds it.
    void removeFavorite(const QString &songId, const QString &fromPlaylistId = QString()) override;
    void removeSongs(const QSet<QString> &songIds, const QString &playlistId) override;
    void moveSongs(const QSet<QString> &songIds, const QString &fromPlaylistId, const QString &toPlaylistId) override;
    void moveSongInPlaylist(const QString &playlistId, const QString &draggedSongId, const QString &targetSongId) override;

    // Plays a whole playlist as the player's queue.
    void playSong(const FavoritedSong &song, const QString &playlistId) override;
    void playPlaylist(const QString &playlistId) override;

    // Repairs a KuGou song's missing or generic cover by a KuGou search; returns at once.
    void resolveCoverIfNeeded(const FavoritedSong &song, const QString &playlistId) override;

    // Starred platform playlists and rank lists.
    void starPlaylist(const Playlist &playlist) override;
    void starRankList(const RankListItem &item, qint64 total = 0) override;
    void unstarPlaylist(const QString &id) override;
    bool isPlaylistStarred(const Playlist &playlist) const override;
    bool isRankListStarred(const RankListItem &item) const override;

    // LX Music playlist files. The import's errors are the reader's ("VoraduImport") or a
    // failed save; the export writes "<name>.lxmc" into the private temporary folder.
    Status importVoraduPlaylist(const QByteArray &data);
    // The same with the file read off the main thread (a list of a million songs takes a while):
    // isImporting is true until done runs on the main thread (dropped when this is gone).
    void importVoraduPlaylistInBackground(const QByteArray &data, std::function<void(Status)> done) override;
    bool isImporting() const { return m_importsRunning > 0; }
    bool isLoaded() const { return m_loaded; }
    Result<QString> exportPlaylistToVoradu(const QString &id) override;
    void exportPlaylistToVoraduInBackground(const QString &id, std::function<void(Result<QString>)> done) override;

    void beginDeferredSave() override;
    void endDeferredSave() override;

    QString playlistsFilePath() const;
    QString starredFilePath() const;
    QString legacySongsFilePath() const;

Q_SIGNALS:
    void isImportingChanged();
    // The stored lists have been read (once, soon after construction).
    void loaded();

private:
    enum class FileState { Writable, Blocked };

    // The stored files as read and decoded on the pool.
    struct StoredFiles {
        files::ReadResult playlists;
        std::optional<Result<QList<FavoritePlaylist>>> decodedPlaylists;
        files::ReadResult legacy;
        std::optional<Result<QList<FavoritedSong>>> decodedLegacy;
        files::ReadResult starred;
        std::optional<Result<QList<StarredPlaylist>>> decodedStarred;
    };
    // A stored file's list; one that could not be read or decoded is set aside.
    template <typename T>
    std::optional<T> takeStoredFile(const QString &path, FileState &state, const files::ReadResult &read,
                                    std::optional<Result<T>> &decoded);
    void finishLoading(StoredFiles &stored);
    void loadPlaylists(StoredFiles &stored);
    // False (and the user is asked to wait) while the stored lists are still being read.
    bool readyForChanges();
    void ensureDefaultPlaylistExists();
    void migrateLegacySongs(const QList<FavoritedSong> &songs);
    void setAsideUnreadable(const QString &path, FileState &state, const QString &why);
    bool save(CoalescedFileWriter &writer, CoalescedFileWriter::Producer produce, FileState state,
              const QString &toastWhenSaved);
    void connectWriter(CoalescedFileWriter &writer);
    void showToast(const QString &text);
    void reportStorageFailure(const Error &error, const QString &toast);

    void setPlaylists(QList<FavoritePlaylist> playlists);
    void publishPlaylistSteps(const QList<FavoritePlaylist> &old);
    void setStarred(QList<StarredPlaylist> starred);
    qsizetype indexOfPlaylist(const QString &id) const;
    void insertStarred(const StarredPlaylist &entry, const QString &duplicateToast, const QString &doneToast);

    void playSongs(const QList<FavoritedSong> &songs, const std::optional<QString> &targetSongId);
    void backfillMissingSongCoversIfNeeded();
    void onCoverSearchFinished(const QString &key, const FavoritedSong &song, const QString &playlistId,
                               const Result<QList<Song>> &result);
    void updateSongCoverIfNeeded(const QString &playlistId, const QString &songId, const QString &coverUrl);
    QString uniqueImportName(const QString &name) const;
    Status addImported(Result<FavoritePlaylist> parsed);
    QString uniqueImportId(const QString &id) const;

    SettingsStore *m_settings;
    FileLocations m_locations;
    Clock *m_clock;
    AdapterLookup m_adapters;
    PlayQueue m_playQueue;

    QList<FavoritePlaylist> m_playlists;
    // Song id -> key of its first copy, over every playlist: the favourites lookup.
    QHash<QString, SongKey> m_favoriteKeys;
    QList<StarredPlaylist> m_starred;
    PlaylistSortOption m_sortOption = PlaylistSortOption::dateNewest;
    FileState m_playlistsFileState = FileState::Writable;
    FileState m_starredFileState = FileState::Writable;
    int m_saveDeferred = 0;
    bool m_savePending = false;
    QString m_pendingSaveToast;
    QSet<QString> m_kugouCoverResolveInFlight;
    QHash<QString, QString> m_kugouCoverResolvedCache;
    CoalescedFileWriter m_playlistsWriter;
    CoalescedFileWriter m_starredWriter;
    int m_importsRunning = 0;
    bool m_loaded = false;
};
