#pragma once

#include "platform/files/filelocations.h"
#include "platform/net/urlsession.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class SettingsStore;

// The seek cache: whole local copies of streams that the media player cannot seek, one file
// per address in "VeltuneSeekCache" below the cache folder, named by the SHA-256 of the address.
namespace seekcache {
inline const QString kFolderName = QStringLiteral("VeltuneSeekCache");

QString folder(const FileLocations &files);
// The host of the stream proxy whose "/cache/" streams cannot seek (settingkeys::kStreamProxyHost).
QString proxyHost(const SettingsStore &settings);
// http(s), the proxy host exactly (any port), a path under "/cache/".
bool shouldCacheForSeeking(const QUrl &url, const QString &proxyHost);
// 64 lower-case hex digits of the SHA-256 of the address's full text.
QString cacheKey(const QUrl &url);
// "<key>.<extension>", the extension of the address's path or "aac".
QString fileName(const QUrl &url);

using Completion = std::function<void(std::optional<QUrl> localFile)>;
// Downloads url whole (with the item's request headers) into the cache and hands back the file.
// An existing file answers at once, inside this call. Only a successful audio answer (2xx and an
// audio or binary content type) is kept; an error page never becomes a cache file. Otherwise the
// completion runs on the main thread, dropped when context is gone.
// A stream longer than maxBytes is dropped as it arrives and never kept.
inline constexpr qint64 kMaxFileBytes = 1024LL * 1024 * 1024;
void download(UrlSession *session, const FileLocations &files, const QUrl &url, const HttpHeaders &headers,
              QObject *context, Completion completion, qint64 maxBytes = kMaxFileBytes);
} // namespace seekcache

// Measures and empties the seek-cache folder for the settings screen, and empties it once per
// installation ("kSeekCacheLegacyCleanedV1"). Work on the folder runs on the global pool; the
// size is published on the main thread.
class SeekCacheManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 sizeBytes READ sizeBytes NOTIFY sizeBytesChanged FINAL)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY sizeBytesChanged FINAL)
public:
    SeekCacheManager(SettingsStore *settings, const FileLocations &files, QObject *parent = nullptr);
    static SeekCacheManager *shared();

    qint64 sizeBytes() const { return m_sizeBytes; }
    QString sizeText() const { return format(m_sizeBytes); }
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void clear();

    // Kilobytes, megabytes or gigabytes (decimal, as a file manager shows them); never bytes.
    static QString format(qint64 bytes);
    // Logical size of the regular, non-hidden files below dir, sub-folders included.
    static qint64 computeSizeBytes(const QString &dir);

Q_SIGNALS:
    void sizeBytesChanged();

private:
    void cleanupLegacyCacheIfNeeded();
    void publish(qint64 bytes);
    SettingsStore *m_settings;
    QString m_dir;
    qint64 m_sizeBytes = 0;
};
