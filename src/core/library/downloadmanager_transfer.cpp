// Starting a download, finding its address, the transfer with its file placement, and the
// lyric file of a finished download.
#include "downloadmanager.h"

#include "core/engine/scriptengine.h"
#include "core/library/downloadrules.h"
#include "core/models/audioqualitymanager.h"
#include "core/player/sourceresolver.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/media/audioprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>

#include <cstdio>

using namespace std::chrono_literals;

namespace {
// The scene a downgrade message names.
const QString kDownloadScene = QStringLiteral("下载");
} // namespace

// One transfer's state, copied by value into the callbacks, so nothing about a running download
// has to be looked up again. A retry is a copy with a new address and didRetry set.
struct DownloadManager::Attempt {
    QUrl url;
    Track track;
    QString songId;
    // What the user's setting asked for. finishAttempt measures a downgrade against this value,
    // while quality below is what the address was believed to carry before the file was probed.
    QString requestedQuality;
    QString quality;
    bool didRetry = false;
    // Already shown as a toast before the transfer began, so finishAttempt uses it only to mark
    // the closing message as downgraded.
    std::optional<QString> downgradeMessage;
};

// What the pool job hands back to finishAttempt. The outcome starts as SaveFailed, so a job that
// returns early without touching it reports a failed save; fileName and detectedQuality are filled
// only for Stored.
struct DownloadManager::Placement {
    enum class Outcome { Stored, NotAudio, SaveFailed };
    Outcome outcome = Outcome::SaveFailed;
    QString fileName;
    std::optional<QString> detectedQuality;
};

namespace {

// Naming and placing files runs on the pool; one at a time, so two downloads never pick the
// same free name.
QMutex s_placementLock;

// cleanAudioURL may also yield a local file address, so each road to handOver passes this check
// first.
bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Matches the probe's whole format name exactly. A playlist only points at other media, so storing
// it would keep a list instead of the song.
bool isPlaylistFormat(const QString &format)
{
    static const QStringList playlists{QStringLiteral("hls"), QStringLiteral("applehttp"), QStringLiteral("concat"),
                                       QStringLiteral("dash")};
    return playlists.contains(format);
}

// The first free file name for base and ext: a name is taken by a file in the folder or by an
// entry of another song, and the song's own file name may be reused.
QString uniqueAudioFileName(const QString &baseName, const QString &ext, const QString &songId,
                            const std::optional<QString> &source, const QList<DownloadedSong> &index, const QDir &dir)
{
    // Cleaned before any comparison, so the index check and the disk check below both see the name
    // that will really be used.
    const QString base = downloadrules::sanitizeFileName(baseName);
    std::optional<QString> own;
    for (const DownloadedSong &s : index) {
        if (s.isSameSong(songId, source)) {
            own = s.localPath;
            break;
        }
    }
    QString candidate = base + u'.' + ext;
    // With base "Song" and ext "mp3" the names tried are "Song.mp3", "Song (2).mp3", "Song
    // (3).mp3" and so on, until one is free.
    for (int counter = 2;; ++counter) {
        // The index is asked as well as the disk, because an entry may name a file that is not
        // there at the moment; taking that name would leave two songs pointing at one file.
        const bool takenByOther = std::any_of(index.cbegin(), index.cend(), [&](const DownloadedSong &s) {
            return s.localPath == candidate && !s.isSameSong(songId, source);
        });
        const bool taken = takenByOther || QFileInfo::exists(dir.filePath(candidate));
        // The song's own file normally exists and so counts as taken, but it may be returned when
        // no other entry names it. A repeated download with the same name and extension then
        // replaces its file instead of becoming "Song (2).mp3".
        if (!taken || (own == candidate && !takenByOther))
            return candidate;
        candidate = QStringLiteral("%1 (%2).%3").arg(base).arg(counter).arg(ext);
    }
}

// Moves the finished transfer into the folder: first beside its destination under a hidden
// name (a copy when the session's file lies on another file system), then renamed over the
// destination, so the old file goes only once the new one is in place.
bool moveIntoPlace(const QString &tempPath, const QString &destination, const QDir &dir)
{
    // The part file lies in the destination folder so that the last rename stays within one file
    // system, and its random name keeps it apart from other part files.
    const QString part = dir.filePath(QStringLiteral(".part-") + uuidText(QUuid::createUuid()));
    if (!QFile::rename(tempPath, part)) {
        // A failed copy may leave half a file behind, so the part is removed. The transfer's file
        // is left for the caller to delete; after a good copy it is deleted here, as a copy
        // doesn't consume it.
        if (!QFile::copy(tempPath, part)) {
            QFile::remove(part);
            return false;
        }
        QFile::remove(tempPath);
    }
    // The transfer's temporary file is private; the stored song is a saved file like any other.
    files::giveSavedFileMode(part);
    // QFile::rename refuses a destination that exists, while std::rename replaces it in one step
    // on POSIX systems, which a repeated download under the same name relies on.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(destination).constData()) != 0) {
        // By now the transfer's file has become the part file, so removing the part discards the
        // downloaded data and the caller finds nothing more to clean up.
        QFile::remove(part);
        return false;
    }
    return true;
}

// Everything the pool job needs, copied on the main thread, so the job never reads the manager's
// members while the main thread changes them.
struct PlacementRequest {
    QUrl url;
    QString tempPath;
    std::optional<QString> contentType;
    QString quality;
    QString title;
    QString artist;
    QString songId;
    std::optional<QString> source;
    QList<DownloadedSong> index;   // a snapshot taken on the main thread
    QString folder;
};

// Why a download cannot be stored in dir: a full or read-only disk; nothing when it can.
std::optional<QString> storageProblem(const QString &dir)
{
    // Less than this left is full: no song fits.
    constexpr qint64 kMinFreeBytes = 1024 * 1024;
    const QStorageInfo storage(dir);
    // A volume that can't be examined counts as no problem: the download goes ahead and a real
    // write error is reported later.
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    if (storage.isReadOnly())
        return QStringLiteral("磁盘为只读");
    // A negative size means the amount is unknown and is not taken for a full disk. The limit is
    // exclusive: 1048575 free bytes is too little, 1048576 passes.
    if (storage.bytesAvailable() >= 0 && storage.bytesAvailable() < kMinFreeBytes)
        return QStringLiteral("磁盘空间不足");
    return std::nullopt;
}
} // namespace

// ---- Start ----

void DownloadManager::downloadSong(const Track &track)
{
    using namespace downloadrules;
    const QString songId = songIdOf(track);
    // Without a quality manager the request is for 320k.
    const QString requested = m_quality ? m_quality->preferredQualityRaw() : QStringLiteral("320k");

    // A track that plays from the Downloads folder names the stored copy itself: that copy is
    // never its own source, so a new quality comes through the scripts and replaces it.
    bool alreadyLocal = false;
    std::optional<QUrl> known;
    if (track.audioUrl()) {
        if (const auto url = cleanAudioURL(*track.audioUrl(), m_locations)) {
            if (isHttp(*url)) {
                known = url;
            } else if (url->isLocalFile()) {
                const QFileInfo file(url->toLocalFile());
                // Only a file directly inside the Downloads folder counts, not one in a subfolder.
                // Comparing QDir objects instead of strings lets different spellings of the same
                // folder match.
                alreadyLocal = file.exists() && QDir(file.absolutePath()) == QDir(downloadDirectory());
            }
        }
    }
    const DownloadedSong *stored = findSong(songId, track.source());
    // With 320k requested, an entry stored at 320k ends here, while one stored at 128k or without
    // a quality goes on to be replaced. A file in the folder that has no entry counts as
    // downloaded whatever its quality.
    if ((stored && stored->quality.value_or(QString()) == requested) || (alreadyLocal && !stored)) {
        showToast(QStringLiteral("歌曲已下载"));
        return;
    }
    if (stored)
        showToast(QStringLiteral("将重新下载: %1 (%2)").arg(track.name(), requested));
    // Checked by song id alone, so the same id from another source also waits. Progress is kept by
    // song id too, and two such transfers would share one value.
    if (m_downloadingIds.contains(songId)) {
        showToast(QStringLiteral("歌曲正在下载中..."));
        return;
    }
    // Marked at once, so a second tap before anything else runs starts nothing.
    setDownloading(songId, true, track.source());

    QString knownQuality = requested;
    std::optional<QString> knownDowngrade;
    if (known) {
        // A direct address comes with no stated quality, so it is inferred from the address, and
        // the requested one is assumed when that gives nothing. Probing the finished file may
        // still correct it.
        knownQuality = inferQuality(*known).value_or(requested);
        knownDowngrade = SourceResolver::qualityFallbackMessage(requested, knownQuality, kDownloadScene);
        if (knownDowngrade)
            showToast(*knownDowngrade);
    }
    showToast(QStringLiteral("开始下载: ") + track.name());

    // A disk that cannot take the song is told as such, before any address is looked for.
    if (const auto problem = storageProblem(downloadDirectory())) {
        failBeforeTransfer(songId, QStringLiteral("下载失败: ") + *problem);
        return;
    }
    // A usable web address needs no source, which is why this comes before the source check: a
    // track without a source can still be downloaded this way.
    if (known) {
        handOver(*known, track, songId, requested, knownQuality, knownDowngrade);
        return;
    }
    if (!track.source()) {
        failBeforeTransfer(songId, QStringLiteral("下载失败: 无法获取音源信息"));
        return;
    }
    const QString source = *track.source();
    if (source != u"ov") {
        resolveAndDownload(track, source, songId, requested);
        return;
    }

    const QString orvekFailed = QStringLiteral("下载失败: Orvek地址获取失败");
    if (!m_orvekPreview) {
        failBeforeTransfer(songId, orvekFailed);
        return;
    }
    // The custom id wins, then the first text value among "id" and "songId" in the raw info, then
    // the song id. Raw info with id 17 as a number and songId "x9" gives "x9", since numbers are
    // passed over.
    QString previewId = songId;
    if (track.customId()) {
        previewId = *track.customId();
    } else if (track.rawInfo()) {
        for (const char *key : {"id", "songId"}) {
            const QJsonValue v = track.rawInfo()->value(QLatin1StringView(key));
            if (v.isString()) {
                previewId = v.toString();
                break;
            }
        }
    }
    // The manager may be gone before the answer arrives. The guard is only copied on the answering
    // thread and is tested on the main thread, where the manager lives.
    QPointer<DownloadManager> self(this);
    m_orvekPreview(previewId, [self, track, songId, requested, orvekFailed](std::optional<QString> text) {
        // The answer may come on any thread.
        dispatch::main([self, track, songId, requested, orvekFailed, text] {
            if (!self)
                return;
            // No answer, an address that can't be cleaned and one that isn't http(s) all end in
            // the same failure message.
            const auto url = text ? cleanAudioURL(*text, self->m_locations) : std::nullopt;
            if (!url || !isHttp(*url)) {
                self->failBeforeTransfer(songId, orvekFailed);
                return;
            }
            const QString resolved = inferQuality(*url).value_or(requested);
            const auto downgrade = SourceResolver::qualityFallbackMessage(requested, resolved, kDownloadScene);
            if (downgrade)
                self->showToast(*downgrade);
            self->handOver(*url, track, songId, requested, resolved, downgrade);
        });
    });
}

// The end of every road that fails between marking the song as downloading and handOver. Clearing
// the mark is essential: downloadSong would otherwise refuse the song as still running.
void DownloadManager::failBeforeTransfer(const QString &songId, const QString &message)
{
    dispatch::main(this, [this, songId, message] {
        showToast(message);
        setDownloading(songId, false);
    });
}

void DownloadManager::resolveAndDownload(const Track &track, const QString &source, const QString &songId,
                                         const QString &quality)
{
    const QJsonObject info = SourceResolver::musicInfo(track, source);
    // The qualities to try, derived from the requested one. The resolver reports which of them
    // gave the address, and that becomes the attempt's quality.
    const QStringList qualities = m_resolver->qualityFallbackKeys(quality);

    // The player's walk, without its playability check and deadlines: a download waits for its
    // script as long as the script takes.
    SourceResolver::WalkOptions options;
    options.validate = false;
    options.deadline = false;
    QPointer<DownloadManager> self(this);
    m_resolver->resolve(
        source, info, qualities, 0, 0,
        [self, track, songId, quality](std::optional<QString> resolvedQuality, Result<ScriptEngine::ResolvedUrl> resolved) {
            if (!self)
                return;
            // Only the address or the error is passed on, so applyResolvedAddress doesn't depend
            // on the script engine's result type.
            self->applyResolvedAddress(track, songId, quality, resolvedQuality,
                                       resolved ? Result<QString>(resolved->url) : Result<QString>(resolved.error()));
        },
        options);
}

// Turns the resolver's answer into a transfer or a failure. It tells a failed lookup apart from an
// answer that is no http(s) address, and shows a downgrade before the transfer starts.
void DownloadManager::applyResolvedAddress(const Track &track, const QString &songId, const QString &quality,
                                           const std::optional<QString> &resolvedQuality, const Result<QString> &address)
{
    if (!address) {
        failBeforeTransfer(songId, QStringLiteral("下载失败: 无法解析音频地址"));
        return;
    }
    const auto url = downloadrules::cleanAudioURL(*address, m_locations);
    if (!url || !isHttp(*url)) {
        failBeforeTransfer(songId, QStringLiteral("下载失败: 无效的音频地址"));
        return;
    }
    // If the resolver names no quality, the requested one is assumed. For a request of 320k
    // answered with 128k, the downgrade is worked out from that pair and travels with the attempt.
    const QString resolved = resolvedQuality.value_or(quality);
    const auto downgrade = SourceResolver::qualityFallbackMessage(quality, resolved, kDownloadScene);
    if (downgrade)
        showToast(*downgrade);
    handOver(*url, track, songId, quality, resolved, downgrade);
}

// Direct, Orvek and script addresses all meet here. From this point the downloading mark is
// cleared only by endWithToast or at the end of finishAttempt.
void DownloadManager::handOver(const QUrl &url, const Track &track, const QString &songId, const QString &requested,
                               const QString &quality, const std::optional<QString> &downgrade)
{
    startAttempt(Attempt{url, track, songId, requested, quality, false, downgrade});
}

// ---- Transfer ----

void DownloadManager::startAttempt(const Attempt &attempt)
{
    if (!m_session) {
        endWithToast(attempt, QStringLiteral("下载失败: 网络错误"));
        return;
    }
    UrlRequest request;
    request.url = attempt.url;
    request.timeout = 60s;
    request.headers = downloadrules::buildRequestHeaders(attempt.url);
    // The progress callback needs only the id, so it captures that and not the whole attempt with
    // its track.
    const QString songId = attempt.songId;
    m_session->downloadTask(
        request, this, [this, songId](qint64 received, qint64 total) { onProgress(songId, received, total); },
        [this, attempt](Result<DownloadResponse> result) { onAttemptFinished(attempt, std::move(result)); });
}

// Sorts out a finished transfer on the main thread in a fixed order: one possible retry, transport
// errors, the server's status, the presence of the file. Only then does the pool job probe and
// place it.
void DownloadManager::onAttemptFinished(const Attempt &attempt, Result<DownloadResponse> result)
{
    if (!result) {
        // didRetry limits a download to one retry even if the second address fails in a way that
        // would offer another. The song stays marked as downloading throughout, since startAttempt
        // doesn't touch the mark.
        if (!attempt.didRetry) {
            if (const auto retry = downloadrules::buildRetryURLIfNeeded(attempt.url, result.error())) {
                Attempt again = attempt;
                again.url = *retry;
                again.didRetry = true;
                startAttempt(again);
                return;
            }
        }
        // The Downloads folder's disk is examined first, then the one holding the temporary
        // folder, as the two may differ. If neither shows a problem, the message just says the
        // file couldn't be written.
        const int code = result.error().code;
        if (code == neterror::CannotCreateFile || code == neterror::CannotWriteToFile) {
            // The transfer's own file could not be written: the disk, not the network.
            const QString cause = storageProblem(downloadDirectory())
                                      .value_or(storageProblem(QDir::tempPath()).value_or(QStringLiteral("无法写入文件")));
            endWithToast(attempt, QStringLiteral("下载失败: ") + cause);
            return;
        }
        endWithToast(attempt, QStringLiteral("下载失败: 网络错误"));
        return;
    }
    const DownloadResponse &response = *result;
    // An HTTP error still counts as a completed transfer and may have left its error page on disk,
    // so that file is deleted before the download ends.
    if (response.status < 200 || response.status > 299) {
        if (!response.filePath.isEmpty())
            QFile::remove(response.filePath);
        endWithToast(attempt, QStringLiteral("下载失败: 服务器返回 %1").arg(response.status));
        return;
    }
    if (response.filePath.isEmpty() || !QFileInfo::exists(response.filePath)) {
        endWithToast(attempt, QStringLiteral("下载失败: 文件路径异常"));
        return;
    }
    const QByteArray type = response.header("Content-Type");
    // The values are matched to PlacementRequest's fields by position, so a change in the field
    // order there must be repeated here. The index and the folder are read now because this still
    // runs on the main thread.
    PlacementRequest request{attempt.url,
                             response.filePath,
                             type.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromLatin1(type)),
                             attempt.quality,
                             attempt.track.name(),
                             attempt.track.artist(),
                             attempt.songId,
                             attempt.track.source(),
                             m_songs,
                             downloadDirectory()};
    // The first function works only on its copied request, on the pool; the second gets the
    // placement back on the main thread, where the index may be changed.
    dispatch::globalThenMain<Placement>(
        this,
        [request] {
            using namespace downloadrules;
            Placement placement;
            // Only what libavformat reads as audio is kept: no error pages, no playlists.
            const auto probed = isLikelyAudioResponse(request.contentType, request.tempPath)
                ? audioprobe::probeFile(request.tempPath)
                : Result<AudioInfo>(Error{QString::fromLatin1(audioprobe::kDomain), -1, QStringLiteral("not audio")});
            if (!probed || isPlaylistFormat(probed->format)) {
                // From here on the job is responsible for the temporary file, so its failure paths
                // delete it before returning.
                QFile::remove(request.tempPath);
                placement.outcome = Placement::Outcome::NotAudio;
                return placement;
            }
            // Worked out while the temporary file is still at its old path, and before the lock is
            // taken, so other downloads wait only for the naming and moving.
            const QString ext =
                resolvedAudioExtension(request.url, request.quality, request.contentType, request.tempPath);
            const QDir dir(request.folder);
            // Choosing a name and filling it must be one step. Otherwise two downloads could both
            // find "Song.mp3" free and the second would overwrite the first. The index snapshot
            // may not know the earlier song yet, but its file is on disk once the lock is
            // released.
            QMutexLocker lock(&s_placementLock);
            dir.mkpath(QStringLiteral("."));
            const QString name = uniqueAudioFileName(songFileBaseName(request.title, request.artist), ext,
                request.songId, request.source, request.index, dir);
            if (!moveIntoPlace(request.tempPath, dir.filePath(name), dir)) {
                QFile::remove(request.tempPath);
                return placement;
            }
            // The song's previous file goes once the new one is in place, unless another entry
            // still names it.
            for (const DownloadedSong &s : request.index) {
                // Only a song whose file name changed has something to remove, such as "Song.mp3"
                // after "Song.flac" was stored. If the name is the same, the rename has already
                // replaced the old file, and deleting it would delete the new one.
                if (!s.isSameSong(request.songId, request.source) || s.localPath == name)
                    continue;
                const bool shared = std::any_of(request.index.cbegin(), request.index.cend(), [&](const auto &o) {
                    return o.localPath == s.localPath && !o.isSameSong(request.songId, request.source);
                });
                // The name comes from the index, so it must pass as a plain file name before it is
                // joined to the folder and deleted.
                if (!shared && isSafeFileName(s.localPath))
                    QFile::remove(dir.filePath(s.localPath));
                break;
            }
            placement.outcome = Placement::Outcome::Stored;
            placement.fileName = name;
            placement.detectedQuality = qualityFromAudioInfo(ext, *probed);
            return placement;
        },
        [this, attempt](Placement placement) { finishAttempt(attempt, placement); });
}

// The failing end of a transfer, called on the main thread. It clears the mark just as
// failBeforeTransfer does for the earlier steps.
void DownloadManager::endWithToast(const Attempt &attempt, const QString &message)
{
    showToast(message);
    setDownloading(attempt.songId, false);
}

// Completes the download on the main thread. The file is already in place when this runs, so the
// index never gains an entry for a file still to be written.
void DownloadManager::finishAttempt(const Attempt &attempt, const Placement &placement)
{
    using namespace downloadrules;
    if (placement.outcome == Placement::Outcome::NotAudio) {
        endWithToast(attempt, QStringLiteral("下载失败: 返回的不是音频文件"));
        return;
    }
    if (placement.outcome == Placement::Outcome::SaveFailed) {
        // The job reports only that saving failed, so the disk is examined again here to name a
        // cause if there is one.
        const auto problem = storageProblem(downloadDirectory());
        endWithToast(attempt, problem ? QStringLiteral("保存文件失败：") + *problem : QStringLiteral("保存文件失败"));
        return;
    }
    const Track &track = attempt.track;
    // What the probe found outranks what the address promised. If 320k was requested and the file
    // proves to be 128k, 128k is stored, and a later downloadSong asking for 320k will fetch the
    // song again.
    const QString quality = placement.detectedQuality.value_or(attempt.quality);
    const auto downgrade = SourceResolver::qualityFallbackMessage(attempt.requestedQuality, quality, kDownloadScene);
    DownloadedSong entry{attempt.songId,    sanitizedSongTitle(track.name()), track.artist(),
                         track.coverUrl(),  track.source(),                   quality,
                         placement.fileName, m_clock->now()};

    // The old entry must go before the new one is added: both match the same id and source, so the
    // opposite order would remove the new entry as well.
    removeSongsWhere([&](const DownloadedSong &s) { return s.isSameSong(attempt.songId, track.source()); });
    appendSong(entry);
    saveDownloadedSongs();
    notifyRawFilesChanged();

    const QString done = QStringLiteral("✅ 下载完成: ") + track.name();
    if (downgrade && !downgrade->isEmpty()) {
        showToast(done + QStringLiteral("（已降级）"));
        QPointer<DownloadManager> self(this);
        const QString text = *downgrade;
        // The delay lets the completion toast appear before the reason for the downgrade. The
        // manager may be destroyed in the meantime, hence the guard.
        m_clock->schedule(350ms, [self, text] {
            if (self)
                self->showToast(text);
        });
    } else if (attempt.downgradeMessage && !attempt.downgradeMessage->isEmpty()) {
        showToast(done + QStringLiteral("（已降级）"));
    } else {
        showToast(done);
    }
    downloadLyrics(track, track.source(), placement.fileName);
    // The lyric scripts answer through callbacks and are not waited for, so the song stops
    // counting as downloading even if its lyrics are still to come or never do.
    setDownloading(attempt.songId, false);
}

// ---- Lyric files ----

std::optional<QString> DownloadManager::buildLRCFromCurrentPlayerIfMatched(const Track &track) const
{
    // Either hook may be empty, and calling an empty std::function throws. Without a result from
    // here, downloadLyrics turns to the scripts.
    if (!m_player.currentTrack || !m_player.lyrics)
        return std::nullopt;
    const std::optional<Track> current = m_player.currentTrack();
    if (!current)
        return std::nullopt;
    // When both tracks have a custom id, the ids alone decide, so two versions with equal title
    // and artist but different ids don't match. If either id is missing or empty, title and artist
    // must both be equal.
    const bool byId = current->customId() && !current->customId()->isEmpty() && track.customId()
        && !track.customId()->isEmpty();
    const bool same = byId ? *current->customId() == *track.customId()
                           : current->name() == track.name() && current->artist() == track.artist();
    if (!same)
        return std::nullopt;
    // Read only after the match, because these lines belong to whatever the player has loaded now,
    // which may no longer be the downloaded song.
    const QList<LyricLine> lines = m_player.lyrics();
    if (lines.isEmpty())
        return std::nullopt;
    return downloadrules::lrcText(lines);
}

// Lyrics from the player, the script and the custom lookup are all written through here, so the
// rule of keeping an existing file covers each of them.
void DownloadManager::writeLyricFile(const QString &path, const QString &text) const
{
    // A lyric file already there may be one the user brought in: it is kept.
    if (readLRC(path))
        return;
    files::writeAtomically(path, text.toUtf8());
}

// Tries the player's loaded lyrics first, then the source's script, then the custom lookup. It
// stops silently when none delivers, since the song itself is already stored.
void DownloadManager::downloadLyrics(const Track &track, const std::optional<QString> &source, const QString &fileName)
{
    const QString songId = track.customId() ? *track.customId() : uuidText(track.id());
    // Named after the stored audio file, not the title, so a number added to keep names apart
    // carries over: "Song (2).mp3" goes with "Song (2).lrc".
    const QString path = pathInFolder(downloadrules::baseName(fileName) + QStringLiteral(".lrc"));
    if (const auto text = buildLRCFromCurrentPlayerIfMatched(track); text && !text->isEmpty()) {
        writeLyricFile(path, *text);
        return;
    }
    // The raw info is consulted only when the track has no source at all; a source that is present
    // but empty ends the search below.
    std::optional<QString> code = source;
    if (!code && track.rawInfo()) {
        if (const QJsonValue v = track.rawInfo()->value(u"source"); v.isString())
            code = v.toString();
    }
    if (!code || code->isEmpty() || !m_scripts)
        return;
    QPointer<DownloadManager> self(this);
    const QString sourceCode = *code;
    m_scripts->resolveLyrics(sourceCode, downloadrules::lyricMusicInfo(track),
                             [self, path, songId, sourceCode](Result<QString> lyric) {
                                 if (!self)
                                     return;
                                 if (lyric) {
                                     self->writeLyricFile(path, *lyric);
                                     return;
                                 }
                                 // Tested again because this runs later, when the script engine
                                 // may no longer be set.
                                 if (!self->m_scripts)
                                     return;
                                 // Reached only when the source's own lyric lookup failed. It is
                                 // the last attempt, and an error from it is dropped without a
                                 // toast.
                                 self->m_scripts->resolveCustomLyrics(songId, sourceCode,
                                                                      [self, path](Result<QString> custom) {
                                                                          if (self && custom)
                                                                              self->writeLyricFile(path, *custom);
                                                                      });
                             });
}
