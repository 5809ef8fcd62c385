/*
 * Stores whole copies of streams as local files and measures or empties the folder that holds
 * them. A download is named after its address, so a repeated request finds the finished file and
 * skips the network. New data reaches that name by a rename once the answer has been checked. The
 * manager works on the same folder and hands its size to the main thread through publish(), which
 * signals changes.
 */
#include "seekcache.h"

#include "platform/crypto/crypto.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

namespace seekcache {

// An empty cache folder gives an empty path, which the other functions treat as having no cache.
QString folder(const FileLocations &files)
{
    return files.cacheDir.isEmpty() ? QString() : QDir(files.cacheDir).filePath(kFolderName);
}

QString proxyHost(const SettingsStore &settings)
{
    const QString host = settingkeys::read(settings, settingkeys::kStreamProxyHost).trimmed().toLower();
    return host.isEmpty() ? settingkeys::kStreamProxyHost.fallback.toString() : host;
}

// The slash after "cache" belongs to the test, so "/cache/a.mp3" matches and "/cached/a.mp3" does
// not.
bool shouldCacheForSeeking(const QUrl &url, const QString &host)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && url.host().toLower() == host.toLower()
        && url.path().startsWith(u"/cache/");
}

// The query is part of the hashed text, so the same path with another query gets its own file.
QString cacheKey(const QUrl &url)
{
    return crypto::sha256Hex(url.toString(QUrl::FullyEncoded).toUtf8());
}

QString fileName(const QUrl &url)
{
    // Only the last path segment is searched for a dot: "/cache/v1.2/song" has no extension and
    // becomes "aac", while "/cache/song.mp3" gives "mp3".
    const QString last = url.path().section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    QString ext = dot >= 0 ? last.mid(dot + 1) : QString();
    // The extension becomes part of a file name: keep it to plain characters.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    if (!plain.match(ext).hasMatch())
        ext = QStringLiteral("aac");
    return cacheKey(url) + QLatin1Char('.') + ext;
}

namespace {
bool isAudioAnswer(const DownloadResponse &response)
{
    if (response.status < 200 || response.status > 299 || response.size <= 0)
        return false;
    // Parameters after the semicolon are cut off, so "audio/mpeg; charset=x" counts as
    // "audio/mpeg". An answer without a content type is accepted.
    const QByteArray type = response.header("Content-Type").split(';').first().trimmed().toLower();
    return type.isEmpty() || type.startsWith("audio/") || type == "application/octet-stream"
        || type == "binary/octet-stream" || type == "video/mp4" || type == "application/ogg";
}
} // namespace

void download(UrlSession *session, const FileLocations &files, const QUrl &url, const HttpHeaders &headers,
              QObject *context, Completion completion, qint64 maxBytes)
{
    const QString dir = folder(files);
    if (dir.isEmpty() || !session) {
        completion(std::nullopt);
        return;
    }
    QDir().mkpath(dir);
    const QString destination = QDir(dir).filePath(fileName(url));
    // Existence is enough to reuse the file, because this function gives the name only to a
    // finished download that passed the check.
    if (QFileInfo(destination).isFile()) {
        completion(QUrl::fromLocalFile(destination));
        return;
    }
    UrlRequest request;
    request.url = url;
    request.headers = headers;
    request.timeout = std::chrono::minutes(5);   // a whole song over a slow link
    request.maxBodyBytes = maxBytes;
    session->downloadTask(request, context, nullptr,
        [destination, completion = std::move(completion)](Result<DownloadResponse> result) {
            if (!result) {
                completion(std::nullopt);
                return;
            }
            if (!isAudioAnswer(*result)) {
                QFile::remove(result->filePath);
                completion(std::nullopt);
                return;
            }
            // QFile::rename() does not overwrite, so a file already under the name has to go
            // first.
            if (QFileInfo::exists(destination))
                QFile::remove(destination);   // a concurrent download got there first
            if (!QFile::rename(result->filePath, destination)) {
                // The downloaded file is removed on this path too, or it would stay behind with
                // nothing pointing to it.
                QFile::remove(result->filePath);
                completion(std::nullopt);
                return;
            }
            completion(QUrl::fromLocalFile(destination));
        });
}

} // namespace seekcache

SeekCacheManager::SeekCacheManager(SettingsStore *settings, const FileLocations &files, QObject *parent)
    : QObject(parent), m_settings(settings), m_dir(seekcache::folder(files))
{
    // The cleanup runs inside this call and comes first, so refresh() measures the folder after it
    // was emptied.
    cleanupLegacyCacheIfNeeded();
    refresh();
}

SeekCacheManager *SeekCacheManager::shared()
{
    static SeekCacheManager *instance = new SeekCacheManager(SettingsStore::shared(), FileLocations::standard());
    return instance;
}

void SeekCacheManager::cleanupLegacyCacheIfNeeded()
{
    if (settingkeys::read(*m_settings, settingkeys::kSeekCacheLegacyCleaned))
        return;
    if (!m_dir.isEmpty() && QFileInfo::exists(m_dir)) {
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
    }
    // Written even when there was no folder to empty, so a folder created later is not wiped at
    // the next start.
    settingkeys::write(*m_settings, settingkeys::kSeekCacheLegacyCleaned, true);
}

qint64 SeekCacheManager::computeSizeBytes(const QString &dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return 0;
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Symbolic links are left out, so the size of a target is not added to the total.
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

void SeekCacheManager::publish(qint64 bytes)
{
    if (bytes == m_sizeBytes)
        return;
    m_sizeBytes = bytes;
    Q_EMIT sizeBytesChanged();
}

void SeekCacheManager::refresh()
{
    // The worker gets its own copy of the path and does not touch this object from another thread.
    const QString dir = m_dir;
    dispatch::globalThenMain<qint64>(this, [dir] { return computeSizeBytes(dir); },
                                     [this](qint64 bytes) { publish(bytes); });
}

void SeekCacheManager::clear()
{
    const QString dir = m_dir;
    dispatch::globalThenMain<qint64>(this, [dir] {
        // The guard is essential: a QDir made from an empty path means the working directory,
        // which would then be removed with its contents.
        if (dir.isEmpty())
            return qint64(0);
        // The folder is measured again after removal instead of assuming 0, so files that could
        // not be deleted still show in the size.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return computeSizeBytes(dir);
    }, [this](qint64 bytes) { publish(bytes); });
}

QString SeekCacheManager::format(qint64 bytes)
{
    // Steps are decimal: 1 gives "1 KB", 1500000 gives "1.5 MB" and 2340000000 gives "2.34 GB".
    // The C locale keeps the decimal point the same for each user.
    const double value = double(std::max<qint64>(0, bytes));
    const QLocale c = QLocale::c();
    if (value < 1000.0 * 1000.0) {
        // Like a file manager: anything below a kilobyte still shows in kilobytes.
        const double kb = value / 1000.0;
        return (bytes == 0 ? QStringLiteral("0") : c.toString(std::max(kb, 1.0), 'f', 0)) + QStringLiteral(" KB");
    }
    if (value < 1000.0 * 1000.0 * 1000.0)
        return c.toString(value / 1e6, 'f', 1) + QStringLiteral(" MB");
    return c.toString(value / 1e9, 'f', 2) + QStringLiteral(" GB");
}
