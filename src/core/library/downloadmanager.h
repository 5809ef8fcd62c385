#pragma once

#include "core/library/downloadedsong.h"
#include "core/library/downloadsstore.h"
#include "core/player/playerservices.h"
#include "core/player/track.h"
#include "platform/error.h"
#include "platform/files/filelocations.h"
#include "platform/net/urlsession.h"

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>

class AudioQualityManager;
class SourceResolver;
class CoalescedFileWriter;
class Clock;
class ScriptEngine;
class SettingsStore;

// Downloaded songs: a "Downloads" folder in the data folder with the audio files and their
// ".lrc" lyric files, and the index "downloaded_songs.json" beside it. Downloads a track's audio
// (its own address, the Orvek preview link or the scripts down the quality ladder), imports
// files the user picks, answers the player's questions for local files and lyrics, and reports
// to the user by short toasts. Main thread; file work of a finished transfer runs on the pool.
class DownloadManager final : public DownloadsStore, public LocalTrackLookup {
    Q_OBJECT
    Q_PROPERTY(QList<DownloadedSong> downloadedSongs READ downloadedSongs NOTIFY downloadedSongsChanged FINAL)
    Q_PROPERTY(QStringList downloadingIds READ downloadingIdList NOTIFY downloadingIdsChanged FINAL)
    Q_PROPERTY(QUuid rawFilesRefreshToken READ rawFilesRefreshToken NOTIFY rawFilesRefreshTokenChanged FINAL)
    Q_PROPERTY(QString sortOption READ sortOptionRaw WRITE setSortOptionRaw NOTIFY sortOptionChanged FINAL)
public:
    // What the manager needs of the player; every member may be empty.
    struct PlayerHooks {
        std::function<std::optional<Track>()> currentTrack;
        std::function<QList<LyricLine>()> lyrics;
        std::function<void(const QList<Track> &, int startIndex)> setPlaylist;
        std::function<void()> fetchLyricsForCurrentTrack;
    };

    struct Dependencies {
        SettingsStore *settings = nullptr;
        UrlSession *session = nullptr;
        FileLocations locations;
        Clock *clock = nullptr;
        ScriptEngine *scripts = nullptr;
        AudioQualityManager *quality = nullptr;
        OrvekPreviewLookup orvekPreview;   // empty: the Orvek road fails
        PlayerHooks player;
    };

    static inline const QString kFolderName = QStringLiteral("Downloads");
    static inline const QString kIndexFileName = QStringLiteral("downloaded_songs.json");
    static inline const QString kShareFolderName = QStringLiteral("VeltuneShare");

    explicit DownloadManager(Dependencies deps, QObject *parent = nullptr);
    ~DownloadManager() override;

    // The app's instance; wireShared() hands it the player and the Orvek source first.
    static DownloadManager *shared();
    static void wireShared(PlayerHooks player, OrvekPreviewLookup orvekPreview);

    // ---- State ----
    const QList<DownloadedSong> &downloadedSongs() const override { return m_songs; }
    const QSet<QString> &downloadingIds() const override { return m_downloadingIds; }
    QStringList downloadingIdList() const;
    QUuid rawFilesRefreshToken() const { return m_refreshToken; }
    DownloadSortOption sortOption() const override { return m_sortOption; }
    QString sortOptionRaw() const { return downloadsort::rawValue(m_sortOption); }
    // Stores the option's label on every assignment.
    void setSortOption(DownloadSortOption option) override;
    // By label, as the sort menu shows it; other texts are ignored.
    void setSortOptionRaw(const QString &label);
    bool isDownloaded(const SongKey &key) const override { return m_downloadedKeys.contains(key); }
    bool isDownloading(const SongKey &key) const override;
    std::optional<double> downloadProgress(const SongKey &key) const override;
    QList<DownloadedSong> sortedSongs() const override;

    QString downloadDirectory() const override;
    QString indexFilePath() const;
    // Writes an index save that still waits (at quit, and before a test reads the file).
    bool flush();
    QUrl getFullPath(const DownloadedSong &song) const override;

    // ---- Downloads ----
    void downloadSong(const Track &track) override;

    // ---- Import ----
    void importLocalFiles(const QList<QUrl> &urls) override;
    // The same, with the copies made off the main thread: progress after each file and the
    // index update, the toast and finished on the main thread.
    void importLocalFilesInBackground(const QList<QUrl> &urls, std::function<void(int done, int total)> progress,
                                      std::function<void()> finished) override;

    // ---- Lookups for the player and the screens ----
    bool isDownloaded(const QString &songId) const override;
    bool isDownloaded(const QString &songId, const std::optional<QString> &source) const override;
    std::optional<QUrl> getLocalAudioURL(const DownloadedSong &song) const;
    // The index entry is the song only under the same id and source: ids of different
    // platforms may coincide.
    std::optional<QString> getLocalLyrics(const QString &songId, const std::optional<QString> &source,
                                          const std::optional<QString> &trackName,
                                          const std::optional<QString> &artist) const;
    // The same lookup with the folder listed and the file read on the pool; done runs on the main
    // thread, never inside the call, and not at all once context is gone.
    void getLocalLyricsInBackground(const QString &songId, const std::optional<QString> &source,
                                    const std::optional<QString> &trackName, const std::optional<QString> &artist,
                                    QObject *context, std::function<void(std::optional<QString>)> done) const;
    bool hasLocalLyrics(const DownloadedSong &song) const;
    std::optional<LocalAudio> localAudio(const QString &songId) const override;
    std::optional<LocalAudio> localAudio(const QString &songId, const std::optional<QString> &source) const override;

    // ---- Library maintenance ----
    QList<DownloadFile> getRawDownloadFiles() const;
    void deleteRawFile(const DownloadFile &file) override;
    void deleteRawFiles(const QList<DownloadFile> &files) override;
    void deleteSong(const DownloadedSong &song) override;
    void deleteSongs(const QList<DownloadedSong> &songs) override;
    void playDownloadedSong(const DownloadedSong &song) override;
    QUrl getExportShareURL(const DownloadedSong &song) const override;

private:
    struct Attempt;
    struct Placement;

    // Index and frame.
    void loadDownloadedSongs();
    void removeLeftoverPartFiles();
    void saveDownloadedSongs();
    void setSongs(QList<DownloadedSong> songs);
    // Each is one published change of the list.
    void removeSongsWhere(const std::function<bool(const DownloadedSong &)> &match);
    void appendSong(DownloadedSong song);
    void showToast(const QString &message);
    void notifyRawFilesChanged();
    // key: the song the transfer is for (its source code as the track has it).
    void setDownloading(const QString &songId, bool running, const std::optional<QString> &source = {});
    const DownloadedSong *findSong(const QString &songId, const std::optional<QString> &source) const;
    QString pathInFolder(const QString &fileName) const;

    // Start and resolution.
    void failBeforeTransfer(const QString &songId, const QString &message);
    void resolveAndDownload(const Track &track, const QString &source, const QString &songId, const QString &quality);
    void applyResolvedAddress(const Track &track, const QString &songId, const QString &quality,
                              const std::optional<QString> &resolvedQuality, const Result<QString> &address);
    // Hands a cleaned http(s) address to the transfer, which owns the download from here on.
    void handOver(const QUrl &url, const Track &track, const QString &songId, const QString &requested,
                  const QString &quality, const std::optional<QString> &downgrade);

    // Transfer.
    void startAttempt(const Attempt &attempt);
    void onAttemptFinished(const Attempt &attempt, Result<DownloadResponse> result);
    void finishAttempt(const Attempt &attempt, const Placement &placement);
    void endWithToast(const Attempt &attempt, const QString &message);
    void onProgress(const QString &songId, qint64 received, qint64 total);

    // Lyrics.
    void downloadLyrics(const Track &track, const std::optional<QString> &source, const QString &fileName);
    std::optional<QString> buildLRCFromCurrentPlayerIfMatched(const Track &track) const;
    void writeLyricFile(const QString &path, const QString &text) const;

    // Lookup. A query holds everything the disk part needs, so that part may run on any thread.
    struct LyricQuery {
        QString folder;
        QStringList candidates;
        QString artistKey;
        QString songId;
    };
    LyricQuery lyricQuery(const QString &songId, const std::optional<QString> &source,
                          const std::optional<QString> &trackName, const std::optional<QString> &artist) const;
    static std::optional<QString> findLyrics(const LyricQuery &query);
    static std::optional<QString> readLRC(const QString &path);
    static std::optional<QString> fuzzyFindLRC(const QFileInfoList &lyricFiles, const QString &baseKey,
                                               const QString &artistKey);

    // Maintenance.
    void removeFileInFolder(const QString &fileName) const;
    bool removeRawItem(const DownloadFile &file) const;
    bool dropEntriesNaming(const QString &fileName);
    void removeSongFiles(const DownloadedSong &song) const;

    // Import.
    void upsertImportedSong(const QString &storedName);
    void finishImport(const QList<QString> &audioNames, int lyricCount);

    SettingsStore *m_settings;
    UrlSession *m_session;
    FileLocations m_locations;
    Clock *m_clock;
    ScriptEngine *m_scripts;
    AudioQualityManager *m_quality;
    SourceResolver *m_resolver;   // the player's address and header rules
    OrvekPreviewLookup m_orvekPreview;
    PlayerHooks m_player;

    QList<DownloadedSong> m_songs;
    QSet<QString> m_downloadingIds;
    QUuid m_refreshToken = QUuid::createUuid();
    DownloadSortOption m_sortOption = DownloadSortOption::dateNewest;
    QHash<QString, double> m_progress;           // song id -> fraction
    QHash<QString, SongKey> m_downloadingKeys;   // song id -> key of the running transfer
    QHash<SongKey, int> m_downloadedKeys;        // key -> copies in the index
    bool m_indexWritable = true;
    std::unique_ptr<CoalescedFileWriter> m_indexWriter;   // saves the index off the main thread
};
