#pragma once

#include "core/library/downloadedsong.h"
#include "core/models/songkey.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class Track;

// What the screens ask of the downloads: the downloaded songs, the running transfers, the
// download folder's files, and the actions on them. DownloadManager implements it; view-model
// tests use a fake. Main thread only.
class DownloadsStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- State ----
    virtual const QList<DownloadedSong> &downloadedSongs() const = 0;
    virtual QList<DownloadedSong> sortedSongs() const = 0;
    virtual DownloadSortOption sortOption() const = 0;
    virtual void setSortOption(DownloadSortOption option) = 0;
    // Song ids of the running transfers.
    virtual const QSet<QString> &downloadingIds() const = 0;

    // ---- Lookups by key (hash lookups) ----
    virtual bool isDownloaded(const SongKey &key) const = 0;
    virtual bool isDownloading(const SongKey &key) const = 0;
    // The fraction received (0..1, -1 while the size is unknown) of a running transfer.
    virtual std::optional<double> downloadProgress(const SongKey &key) const = 0;
    // By song id, as the player and the older screens ask.
    virtual bool isDownloaded(const QString &songId) const = 0;
    virtual bool isDownloaded(const QString &songId, const std::optional<QString> &source) const = 0;

    // ---- Actions ----
    virtual void downloadSong(const Track &track) = 0;
    virtual void importLocalFiles(const QList<QUrl> &urls) = 0;
    // The same, with the copies made off the main thread: progress after each file, then
    // finished, both on the main thread.
    virtual void importLocalFilesInBackground(const QList<QUrl> &urls,
                                              std::function<void(int done, int total)> progress,
                                              std::function<void()> finished) = 0;
    // Files of the download folder that no song entry describes.
    virtual void deleteRawFile(const DownloadFile &file) = 0;
    virtual void deleteRawFiles(const QList<DownloadFile> &files) = 0;
    virtual void deleteSong(const DownloadedSong &song) = 0;
    virtual void deleteSongs(const QList<DownloadedSong> &songs) = 0;
    virtual void playDownloadedSong(const DownloadedSong &song) = 0;
    virtual QString downloadDirectory() const = 0;
    virtual QUrl getFullPath(const DownloadedSong &song) const = 0;
    // A copy of the song's file named for sharing (made off the main thread by the caller).
    virtual QUrl getExportShareURL(const DownloadedSong &song) const = 0;

Q_SIGNALS:
    void downloadedSongsChanged();
    void downloadingIdsChanged();
    void rawFilesRefreshTokenChanged();
    void sortOptionChanged();
    // The song started or stopped downloading, or came into or left the downloaded songs.
    void downloadStateChanged(const SongKey &key);
    // A running transfer's fraction (0..1, -1 while the size is unknown).
    void downloadProgressChanged(const SongKey &key, double fraction);
    // A short message for the shell's one toast.
    void toastRequested(const QString &text);
};
