/*
 * Turns a folder of audio files into a list of songs by working through a queue of jobs. reload()
 * and importFiles() each pack a job that ends in a fresh listing, and enqueue() hands it to
 * startNext(), which runs one at a time off the main thread. Back on the main thread the result
 * replaces m_songs, songsChanged() goes out and the next job starts. Jobs use static functions and
 * captured copies, so they touch no member of the manager.
 */
#include "core/library/locallibrarymanager.h"

#include "platform/dispatch/dispatch.h"
#include "platform/media/audioprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace locallibrary {

const QStringList &acceptedExtensions()
{
    static const QStringList extensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("flac"),
                                        QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("ogg")};
    return extensions;
}

bool isAccepted(const QString &fileName)
{
    return acceptedExtensions().contains(QFileInfo(fileName).suffix().toLower());
}

std::pair<QString, QString> parseName(const QString &baseName)
{
    const QString separator = QStringLiteral(" - ");
    // Only a hyphen with a space on both sides separates: "A - B - C" gives artist "A" and title
    // "B - C", while "A-B" stays whole as the title.
    const QStringList pieces = baseName.split(separator);
    if (pieces.size() < 2)
        return {QStringLiteral("未知歌手"), baseName};
    return {pieces.first(), pieces.mid(1).join(separator)};
}

QString candidateName(const QString &fileName, int n)
{
    if (n <= 1)
        return fileName;
    const QFileInfo info(fileName);
    // completeBaseName() keeps inner dots, so "a.b.MP3" with n 2 becomes "a.b (2).mp3".
    return QStringLiteral("%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix().toLower());
}

} // namespace locallibrary

LocalLibraryManager::LocalLibraryManager(const QString &folder, DurationProbe probe, QObject *parent)
    : QObject(parent), m_folder(folder), m_probe(std::move(probe))
{
    reload();
}

LocalLibraryManager::~LocalLibraryManager() = default;

std::optional<double> LocalLibraryManager::probeDuration(const QString &path)
{
    const auto info = audioprobe::probeFile(path, audioprobe::kFileDeadline);
    return info && info->durationSeconds > 0 ? std::optional<double>(info->durationSeconds) : std::nullopt;
}

Song LocalLibraryManager::songForFile(const QString &fileName, std::optional<double> duration)
{
    const auto [artist, title] = locallibrary::parseName(QFileInfo(fileName).completeBaseName());
    Song song;
    song.name = title;
    song.artist = artist;
    song.album = QStringLiteral("本地文件");
    // An unreadable length stays unknown (0), never negative.
    song.duration = duration && std::isfinite(*duration) && *duration > 0 ? *duration : 0.0;
    song.source = MusicSource::kuwo;
    // The bare file name, which fileUrlText() joins to the folder to find the file again.
    song.sourceId = fileName;
    song.customSourceId = QStringLiteral("local");
    return song;
}

std::optional<qint64> LocalLibraryManager::regularFileSize(const QString &path)
{
    // stat follows links: a link counts only when what it leads to is a plain file.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

QList<Song> LocalLibraryManager::listFolder(const QString &folder, const DurationProbe &probe)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QList<Song> songs;
    // Hidden files are left out (no QDir::Hidden). Devices, pipes and sockets (also behind a link)
    // are no songs: reading them may never end.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!locallibrary::isAccepted(info.fileName()))
            continue;
        const std::optional<qint64> size = regularFileSize(info.absoluteFilePath());
        if (!size)
            continue;
        // Only files of a plausible size are read for their length (each read has its deadline).
        const bool probed = probe && *size > 0 && *size <= kMaxProbedBytes;
        songs << songForFile(info.fileName(), probed ? probe(info.absoluteFilePath()) : std::nullopt);
    }
    // The entries came sorted by file name; this orders them by title, case-sensitively, and the
    // stable sort keeps equal titles in file name order.
    std::stable_sort(songs.begin(), songs.end(), [](const Song &a, const Song &b) { return a.name < b.name; });
    return songs;
}

QString LocalLibraryManager::copyIntoFolder(const QString &folder, const QString &sourcePath)
{
    const QFileInfo source(sourcePath);
    if (!regularFileSize(sourcePath) || !locallibrary::isAccepted(source.fileName()))
        return {};
    QDir().mkpath(folder);
    QString target;
    // With "x.mp3" and "x (2).mp3" taken, n stops at 3. QFile::copy() never overwrites, so a
    // target that appears after this check makes the copy fail and the result empty.
    for (int n = 1;; ++n) {
        target = QDir(folder).filePath(locallibrary::candidateName(source.fileName(), n));
        if (!QFileInfo::exists(target))
            break;
    }
    return QFile::copy(source.absoluteFilePath(), target) ? target : QString();
}

void LocalLibraryManager::reload()
{
    enqueue([folder = m_folder, probe = m_probe] { return listFolder(folder, probe); });
}

void LocalLibraryManager::importFiles(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    enqueue([folder = m_folder, probe = m_probe, paths] {
        for (const QString &path : paths)
            copyIntoFolder(folder, path);
        return listFolder(folder, probe);
    });
}

QString LocalLibraryManager::fileUrlText(const Song &song) const
{
    // Encoding keeps characters such as "#" part of the path: "a #1.mp3" ends as "a%20%231.mp3".
    return QUrl::fromLocalFile(QDir(m_folder).filePath(song.sourceId)).toString(QUrl::FullyEncoded);
}

void LocalLibraryManager::enqueue(std::function<QList<Song>()> job)
{
    m_jobs << std::move(job);
    // A running job's callback takes the next one itself. Starting a second here would let two
    // imports copy into the folder at once and settle on the same free name.
    if (!m_running)
        startNext();
}

void LocalLibraryManager::startNext()
{
    // Busy covers the whole queue: m_running stays true from the first job to the last, so
    // busyChanged() fires once at each end.
    if (m_jobs.isEmpty()) {
        if (m_running) {
            m_running = false;
            Q_EMIT busyChanged();
        }
        return;
    }
    if (!m_running) {
        m_running = true;
        Q_EMIT busyChanged();
    }
    auto job = m_jobs.takeFirst();
    // Listing and copying read the user's files, which may sit on slow or stuck disks: the I/O pool.
    dispatch::ioThenMain<QList<Song>>(this, std::move(job), [this](QList<Song> songs) {
        m_songs = std::move(songs);
        Q_EMIT songsChanged();
        // Runs after songsChanged() with m_running still true, so a reload() called directly from
        // a slot is only queued and gets its turn here.
        startNext();
    });
}
