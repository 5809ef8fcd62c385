/*
 * Keeps the song list, its key set and the running transfers in step, and emits the signals views
 * listen to. Changes to the song list go through setSongs(), which works out whose state changed.
 * State is updated before the signals go out, so a slot that asks the store back sees the new
 * values. The user actions add a line to calls, and among them only deletion alters the songs.
 */
#include "fakedownloadsstore.h"

#include "core/player/track.h"

void FakeDownloadsStore::setSongs(const QList<DownloadedSong> &songs)
{
    // Kept from before the rebuild to find the differences: going from songs a, b to b, c emits
    // downloadStateChanged for a and c, but not for b.
    const QSet<SongKey> old = m_keys;
    m_songs = songs;
    m_keys.clear();
    for (const DownloadedSong &s : songs)
        m_keys.insert(SongKey::of(s));
    Q_EMIT downloadedSongsChanged();
    for (const SongKey &key : old) {
        if (!m_keys.contains(key))
            Q_EMIT downloadStateChanged(key);
    }
    for (const SongKey &key : std::as_const(m_keys)) {
        if (!old.contains(key))
            Q_EMIT downloadStateChanged(key);
    }
}

void FakeDownloadsStore::start(const SongKey &key)
{
    // -1 marks a transfer that has begun but has no fraction yet. downloadProgress() returns it as
    // it is, while nullopt means there is no transfer.
    m_progress.insert(key, -1);
    m_ids.insert(key.id);
    Q_EMIT downloadingIdsChanged();
    Q_EMIT downloadStateChanged(key);
}

void FakeDownloadsStore::progress(const SongKey &key, double fraction)
{
    m_progress.insert(key, fraction);
    Q_EMIT downloadProgressChanged(key, fraction);
}

void FakeDownloadsStore::finish(const SongKey &key, const std::optional<DownloadedSong> &song)
{
    m_progress.remove(key);
    m_ids.remove(key.id);
    Q_EMIT downloadingIdsChanged();
    // Without a song the transfer ends as not downloaded. With a new one, setSongs() already emits
    // downloadStateChanged for its key, so listeners hear it twice.
    if (song) {
        QList<DownloadedSong> songs = m_songs;
        songs.append(*song);
        setSongs(songs);
    }
    Q_EMIT downloadStateChanged(key);
}

void FakeDownloadsStore::setSortOption(DownloadSortOption option)
{
    m_sort = option;
    Q_EMIT sortOptionChanged();
}

std::optional<double> FakeDownloadsStore::downloadProgress(const SongKey &key) const
{
    const auto it = m_progress.constFind(key);
    return it == m_progress.cend() ? std::nullopt : std::optional<double>(*it);
}

bool FakeDownloadsStore::isDownloaded(const QString &songId, const std::optional<QString> &source) const
{
    return isDownloaded(SongKey::make(source, songId));
}

void FakeDownloadsStore::downloadSong(const Track &track)
{
    calls << QStringLiteral("downloadSong ") + track.name();
}

void FakeDownloadsStore::importLocalFiles(const QList<QUrl> &urls)
{
    calls << QStringLiteral("importLocalFiles %1").arg(urls.size());
}

void FakeDownloadsStore::deleteSong(const DownloadedSong &song)
{
    calls << QStringLiteral("deleteSong ") + song.id;
    QList<DownloadedSong> songs = m_songs;
    songs.removeAll(song);
    setSongs(songs);
}

void FakeDownloadsStore::deleteSongs(const QList<DownloadedSong> &songs)
{
    // Goes through deleteSong(), so each song leaves its own line in calls and its own round of
    // signals.
    for (const DownloadedSong &s : songs)
        deleteSong(s);
}

void FakeDownloadsStore::playDownloadedSong(const DownloadedSong &song)
{
    calls << QStringLiteral("playDownloadedSong ") + song.id;
}

QUrl FakeDownloadsStore::getFullPath(const DownloadedSong &song) const
{
    return QUrl::fromLocalFile(downloadDirectory() + u'/' + song.localPath);
}

void FakeDownloadsStore::importLocalFilesInBackground(const QList<QUrl> &urls,
                                                      std::function<void(int done, int total)> progress,
                                                      std::function<void()> finished)
{
    calls << QStringLiteral("importLocalFilesInBackground %1").arg(urls.size());
    // Reports everything in one step before returning: three files give progress(3, 3), then
    // finished(). Both callbacks may be empty.
    if (progress)
        progress(int(urls.size()), int(urls.size()));
    if (finished)
        finished();
}

void FakeDownloadsStore::deleteRawFile(const DownloadFile &file)
{
    calls << QStringLiteral("deleteRawFile ") + file.name;
}

void FakeDownloadsStore::deleteRawFiles(const QList<DownloadFile> &files)
{
    calls << QStringLiteral("deleteRawFiles %1").arg(files.size());
}
