/*
 * Answers the store's queries from four containers that the test fills through the driver methods.
 * Songs and their keys change together in setSongs(), while transfers live in a progress map and a
 * set of ids. No file is touched, and the download directory is a path that is not meant to exist.
 */
#pragma once

#include "core/library/downloadsstore.h"

#include <QHash>
#include <QStringList>

// Downloads in memory. A test sets the downloaded songs and drives transfers with start(),
// progress() and finish(); actions are recorded in calls.
class FakeDownloadsStore final : public DownloadsStore {
    Q_OBJECT
public:
    using DownloadsStore::DownloadsStore;

    // Holds actions only; setSongs(), start(), progress(), finish() and setSortOption() leave no
    // line here.
    QStringList calls;

    void setSongs(const QList<DownloadedSong> &songs);
    void start(const SongKey &key);
    void progress(const SongKey &key, double fraction);
    // Ends the transfer; a finished one adds the song.
    void finish(const SongKey &key, const std::optional<DownloadedSong> &song);
    void raiseToast(const QString &text) { Q_EMIT toastRequested(text); }

    const QList<DownloadedSong> &downloadedSongs() const override { return m_songs; }
    // Keeps the order the test gave, whatever sortOption() says, so a test of sorted output has to
    // pass the songs already sorted.
    QList<DownloadedSong> sortedSongs() const override { return m_songs; }
    DownloadSortOption sortOption() const override { return m_sort; }
    void setSortOption(DownloadSortOption option) override;
    const QSet<QString> &downloadingIds() const override { return m_ids; }

    bool isDownloaded(const SongKey &key) const override { return m_keys.contains(key); }
    // An entry in the progress map is what makes a song count as downloading, even while its value
    // is still -1.
    bool isDownloading(const SongKey &key) const override { return m_progress.contains(key); }
    std::optional<double> downloadProgress(const SongKey &key) const override;
    bool isDownloaded(const QString &songId) const override { return m_ids.contains(songId); }
    bool isDownloaded(const QString &songId, const std::optional<QString> &source) const override;

    void downloadSong(const Track &track) override;
    void importLocalFiles(const QList<QUrl> &urls) override;
    void importLocalFilesInBackground(const QList<QUrl> &urls, std::function<void(int done, int total)> progress,
                                      std::function<void()> finished) override;
    void deleteRawFile(const DownloadFile &file) override;
    void deleteRawFiles(const QList<DownloadFile> &files) override;
    void deleteSong(const DownloadedSong &song) override;
    void deleteSongs(const QList<DownloadedSong> &songs) override;
    void playDownloadedSong(const DownloadedSong &song) override;
    QString downloadDirectory() const override { return QStringLiteral("/nonexistent/Downloads"); }
    QUrl getFullPath(const DownloadedSong &song) const override;
    QUrl getExportShareURL(const DownloadedSong &song) const override { return getFullPath(song); }

private:
    QList<DownloadedSong> m_songs;
    // Rebuilt from m_songs on each setSongs(), so key lookups need no search through the list.
    QSet<SongKey> m_keys;
    QSet<QString> m_ids;
    // Entries last from start() or progress() until finish() removes them.
    QHash<SongKey, double> m_progress;
    DownloadSortOption m_sort = DownloadSortOption::dateNewest;
};
