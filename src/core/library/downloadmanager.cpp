// The download manager's frame (index, toasts, sort order), local lookups, import and library
// maintenance. Starting downloads and the transfer are in downloadmanager_transfer.cpp.
#include "downloadmanager.h"

#include "core/engine/jsengine.h"
#include "core/library/downloadrules.h"
#include "core/models/audioqualitymanager.h"
#include "core/player/sourceresolver.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/coalescedfilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <algorithm>

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcDownloads, "tavrin.core.library.downloads")

namespace {

// Compared with lower-cased suffixes, so new extensions must be added in lower case. Both the
// copying of picked files and the indexing of imported songs check this list.
const QStringList kAudioExtensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("flac"),
                                   QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("ogg")};
const QStringList kLyricExtensions{QStringLiteral("lrc"), QStringLiteral("txt")};

// Holds the hooks between wireShared and the first call of shared(), which copies them into the
// manager it builds.
struct SharedWiring {
    DownloadManager::PlayerHooks player;
    OrvekPreviewLookup orvekPreview;
};

SharedWiring &sharedWiring()
{
    // Built on first use, so wireShared may be called without depending on the order in which
    // globals are initialised.
    static SharedWiring wiring;
    return wiring;
}

QString lyricFileNameFor(const QString &audioFileName)
{
    return downloadrules::baseName(audioFileName) + QStringLiteral(".lrc");
}

} // namespace

DownloadManager::DownloadManager(Dependencies deps, QObject *parent)
    : DownloadsStore(parent),
      m_settings(deps.settings),
      m_session(deps.session),
      m_locations(std::move(deps.locations)),
      m_clock(deps.clock ? deps.clock : Clock::system()),
      m_scripts(deps.scripts),
      m_quality(deps.quality),
      m_resolver(new SourceResolver({deps.scripts, deps.quality, deps.settings, nullptr, nullptr, {}}, this)),
      m_orvekPreview(std::move(deps.orvekPreview)),
      m_player(std::move(deps.player))
{
    // The order matters from here on: the folder must exist before it is tidied, and the writer
    // must exist before the index is loaded, because loading may itself save a repaired index.
    QDir().mkpath(downloadDirectory());
    removeLeftoverPartFiles();
    m_indexWriter = std::make_unique<CoalescedFileWriter>(indexFilePath());
    // A failed save is told in place of (after) the success toast of what was saved.
    connect(m_indexWriter.get(), &CoalescedFileWriter::failed, this, [this](const Error &error) {
        qCWarning(lcDownloads) << "saving the download index failed:" << error;
        showToast(QStringLiteral("保存失败：") + error.message);
    });
    loadDownloadedSongs();
    if (m_settings) {
        // An unknown or empty stored label matches no option and leaves the sort order at its
        // initial value.
        if (const auto option = downloadsort::fromRawValue(settingkeys::read(*m_settings, settingkeys::kDownloadSortOption)))
            m_sortOption = *option;   // no write back
    }
}

DownloadManager::~DownloadManager()
{
    // Written (and any failure logged) while this object is whole; nothing reaches it after.
    if (m_indexWriter) {
        m_indexWriter->flush();
        // The writer is a member and is destroyed after this body. Without the disconnect, a late
        // failure could call the lambda on a half-destroyed manager.
        m_indexWriter->disconnect(this);
    }
}

// Builds the manager on the first call from the shared services and the stored hooks. Nothing here
// deletes it, so its destructor's flush can't be counted on at exit; flush() is there for that.
DownloadManager *DownloadManager::shared()
{
    static DownloadManager *instance = [] {
        const SharedWiring &w = sharedWiring();
        Dependencies deps;
        deps.settings = SettingsStore::shared();
        deps.session = UrlSession::shared();
        deps.locations = FileLocations::standard();
        deps.clock = Clock::system();
        deps.scripts = JSEngine::shared();
        deps.quality = AudioQualityManager::shared();
        deps.orvekPreview = w.orvekPreview;
        deps.player = w.player;
        return new DownloadManager(std::move(deps));
    }();
    return instance;
}

// Has to run before the first call of shared(). The hooks are copied when the manager is built, so
// a later call does not reach the existing instance.
void DownloadManager::wireShared(PlayerHooks player, OrvekPreviewLookup orvekPreview)
{
    sharedWiring() = SharedWiring{std::move(player), std::move(orvekPreview)};
}

QString DownloadManager::downloadDirectory() const { return m_locations.dataDir + u'/' + kFolderName; }
QString DownloadManager::indexFilePath() const { return m_locations.dataDir + u'/' + kIndexFileName; }
QString DownloadManager::pathInFolder(const QString &fileName) const { return downloadDirectory() + u'/' + fileName; }

// Builds the address without checking that the name is plain or that the file exists;
// getLocalAudioURL does both.
QUrl DownloadManager::getFullPath(const DownloadedSong &song) const
{
    return QUrl::fromLocalFile(pathInFolder(song.localPath));
}

QStringList DownloadManager::downloadingIdList() const
{
    QStringList ids(m_downloadingIds.cbegin(), m_downloadingIds.cend());
    // A hash set has no fixed order; sorting gives the same list for the same ids.
    ids.sort();
    return ids;
}

// ---- Index ----

void DownloadManager::removeLeftoverPartFiles()
{
    // Transfers that were being put in place when the app last stopped. Matched by hand: a name
    // filter is a regular expression compiled before the first frame.
    QDir dir(downloadDirectory());
    // Hidden is needed because on Unix a name with a leading dot is left out of a plain file
    // listing.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (name.startsWith(QLatin1String(".part-")))
            dir.remove(name);
    }
}

// Fills the song list from the index file and decides whether that file may be overwritten later.
// A missing index leaves the list empty. An unreadable one is moved aside. One with some bad
// entries is copied, loaded without them and saved again.
void DownloadManager::loadDownloadedSongs()
{
    const QString path = indexFilePath();
    const files::ReadResult stored = files::readAll(path);
    if (stored.outcome == files::ReadOutcome::Missing)
        return;
    // A failed read is wrapped as a failed decode, so both take the same way out below.
    Result<downloadindex::Decoded> decoded =
        stored.outcome == files::ReadOutcome::Read ? downloadindex::decode(stored.bytes)
                                                   : Result<downloadindex::Decoded>(stored.error);
    if (!decoded) {
        // Never overwrite an index we could not read: it moves aside first.
        qCWarning(lcDownloads) << "download index unreadable:" << decoded.error();
        // If the file can't be moved aside, saving stays blocked and the unreadable index remains
        // in its place. Either way the list starts out empty.
        m_indexWritable = files::setAside(path).hasValue();
        return;
    }
    bool writeBack = false;
    if (decoded->rejected > 0) {
        // Keep a copy with the entries we could not read before a save leaves them out; once.
        const QString copy = path + QStringLiteral(".unreadable-")
            + m_clock->now().toUTC().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        const QFileInfo index(path);
        bool kept = false;
        // Looks for an earlier copy with the same bytes, so that starting again with the same
        // damaged index doesn't pile up copies. The size is compared first to avoid reading files
        // that can't match.
        for (const QFileInfo &other : index.dir().entryInfoList({index.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files)) {
            if (other.size() == stored.bytes.size() && files::readAll(other.filePath()).bytes == stored.bytes)
                kept = true;
        }
        if (!kept)
            qCWarning(lcDownloads) << decoded->rejected << "index entries unreadable; copy kept at" << copy;
        // Saving is allowed only when a copy is there. If copying fails, the readable songs are
        // still loaded, but saveDownloadedSongs does nothing and the index keeps its bad entries.
        m_indexWritable = kept || QFile::exists(copy) || QFile::copy(path, copy);
        writeBack = m_indexWritable;
    }
    QList<DownloadedSong> songs;
    // Taken by value because the title is cleaned in place before the song is moved into the new
    // list.
    for (DownloadedSong song : std::as_const(decoded->songs)) {
        song.name = downloadrules::sanitizedSongTitle(song.name);
        // Entries whose file is gone are left out of memory. The index file loses them with the
        // next save, which may be the one below or one caused by a later change.
        if (QFileInfo::exists(pathInFolder(song.localPath)))
            songs.append(std::move(song));
    }
    // Must come before the save, which writes what m_songs holds at that moment.
    setSongs(std::move(songs));
    if (writeBack)
        saveDownloadedSongs();   // what could be read, so the same bad entries are not met again
}

void DownloadManager::saveDownloadedSongs()
{
    if (!m_indexWritable)
        return;
    // The closure owns its own copy of the list, so changes made before the writer calls it don't
    // reach the encoding. Qt shares the list's data until one side changes, which makes the copy
    // cheap.
    m_indexWriter->save([songs = m_songs] { return downloadindex::encode(songs); });
}

bool DownloadManager::flush()
{
    return m_indexWriter->flush();
}

// The other methods that change the list go through here, which keeps m_downloadedKeys in step
// with m_songs. Both are replaced before any signal goes out, so a slot sees the new state. Only
// keys that appear or vanish are reported: going from songs A and B to B and C reports A and C,
// but not B.
void DownloadManager::setSongs(QList<DownloadedSong> songs)
{
    m_songs = std::move(songs);
    QHash<SongKey, int> keys;
    // Counts entries per key, as two entries may share one; the key stays present while one of
    // them is left.
    for (const DownloadedSong &song : std::as_const(m_songs))
        ++keys[SongKey::of(song)];
    const QHash<SongKey, int> old = std::exchange(m_downloadedKeys, std::move(keys));
    Q_EMIT downloadedSongsChanged();
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (!m_downloadedKeys.contains(it.key()))
            Q_EMIT downloadStateChanged(it.key());
    }
    for (auto it = m_downloadedKeys.cbegin(); it != m_downloadedKeys.cend(); ++it) {
        if (!old.contains(it.key()))
            Q_EMIT downloadStateChanged(it.key());
    }
}

// Builds a new list and hands it to setSongs, so downloadedSongsChanged is emitted even when
// nothing matched. Saving is left to the caller, which lets a batch of changes end in one write.
void DownloadManager::removeSongsWhere(const std::function<bool(const DownloadedSong &)> &match)
{
    QList<DownloadedSong> kept;
    for (const DownloadedSong &s : std::as_const(m_songs)) {
        if (!match(s))
            kept.append(s);
    }
    setSongs(std::move(kept));
}

void DownloadManager::appendSong(DownloadedSong song)
{
    QList<DownloadedSong> songs = m_songs;
    songs.append(std::move(song));
    setSongs(std::move(songs));
}

// Returns a pointer into m_songs that holds only until the list next changes; copy the song to
// keep it longer. An empty id finds nothing, since isSameSong refuses it.
const DownloadedSong *DownloadManager::findSong(const QString &songId, const std::optional<QString> &source) const
{
    for (const DownloadedSong &song : m_songs) {
        if (song.isSameSong(songId, source))
            return &song;
    }
    return nullptr;
}

// The member is set before the signal, so a slot that calls sortedSongs gets the new order.
// Without settings the choice lasts as long as the manager.
void DownloadManager::setSortOption(DownloadSortOption option)
{
    m_sortOption = option;
    Q_EMIT sortOptionChanged();
    if (m_settings)
        settingkeys::write(*m_settings, settingkeys::kDownloadSortOption, downloadsort::rawValue(option));
}

void DownloadManager::setSortOptionRaw(const QString &label)
{
    // A label that belongs to no option is ignored and the current order stays.
    if (const auto option = downloadsort::fromRawValue(label))
        setSortOption(*option);
}

// Sorts a copy, so m_songs and the saved index keep their own order. The sort is stable: songs
// that compare equal stay in index order.
QList<DownloadedSong> DownloadManager::sortedSongs() const
{
    QList<DownloadedSong> songs = m_songs;
    const auto byText = [](auto field, bool ascending) {
        return [field, ascending](const DownloadedSong &a, const DownloadedSong &b) {
            const int c = QString::localeAwareCompare(a.*field, b.*field);
            // Descending order flips the comparison instead of reversing the result, so two songs
            // of the same name keep their index order in both directions.
            return ascending ? c < 0 : c > 0;
        };
    };
    switch (m_sortOption) {
    case DownloadSortOption::nameAsc:
        std::stable_sort(songs.begin(), songs.end(), byText(&DownloadedSong::name, true));
        break;
    case DownloadSortOption::nameDesc:
        std::stable_sort(songs.begin(), songs.end(), byText(&DownloadedSong::name, false));
        break;
    case DownloadSortOption::artistAsc:
        std::stable_sort(songs.begin(), songs.end(), byText(&DownloadedSong::artist, true));
        break;
    case DownloadSortOption::dateNewest:
        std::stable_sort(songs.begin(), songs.end(),
                         [](const auto &a, const auto &b) { return a.downloadDate > b.downloadDate; });
        break;
    case DownloadSortOption::dateOldest:
        std::stable_sort(songs.begin(), songs.end(),
                         [](const auto &a, const auto &b) { return a.downloadDate < b.downloadDate; });
        break;
    }
    return songs;
}

// ---- Toasts and signals ----

void DownloadManager::showToast(const QString &message)
{
    Q_EMIT toastRequested(message);
}

void DownloadManager::notifyRawFilesChanged()
{
    dispatch::main(this, [this] {
        // A fresh random id differs from the last one, so observers that compare the token see a
        // change even when several notices follow each other.
        m_refreshToken = QUuid::createUuid();
        Q_EMIT rawFilesRefreshTokenChanged();
    });
}

// Marks a download as running or ended and reports real changes only. Running downloads are
// tracked by id alone: a second start of the same id, even from another source, changes nothing
// until the first has ended.
void DownloadManager::setDownloading(const QString &songId, bool running, const std::optional<QString> &source)
{
    // Must be worked out before the insert below, or a start would always look unchanged. For a
    // stop, the removal happens here and tells whether the id was there.
    const bool changed = running ? !m_downloadingIds.contains(songId) : m_downloadingIds.remove(songId);
    if (running)
        m_downloadingIds.insert(songId);
    if (!running)
        m_progress.remove(songId);
    if (!changed)
        return;
    // A stop takes the key recorded at the start and ignores its source argument, so the signal
    // names the same song both times.
    const SongKey key = running ? SongKey::make(source, songId) : m_downloadingKeys.take(songId);
    if (running)
        m_downloadingKeys.insert(songId, key);
    Q_EMIT downloadingIdsChanged();
    Q_EMIT downloadStateChanged(key);
}

void DownloadManager::onProgress(const QString &songId, qint64 received, qint64 total)
{
    // A report that arrives after the download has ended is dropped; storing it would leave a
    // progress value behind for an id that no longer runs.
    if (!m_downloadingIds.contains(songId))
        return;
    // 30 of 120 bytes gives 0.25, and 130 of 120 is held at 1.0. An unknown total, zero or
    // negative, gives -1.
    const double fraction = total > 0 ? qBound(0.0, double(received) / double(total), 1.0) : -1.0;
    const auto previous = m_progress.constFind(songId);
    // An unchanged fraction is not reported again. With an unknown total this means one signal,
    // however many reports come in.
    if (previous != m_progress.cend() && *previous == fraction)
        return;
    m_progress.insert(songId, fraction);
    Q_EMIT downloadProgressChanged(m_downloadingKeys.value(songId), fraction);
}

bool DownloadManager::isDownloading(const SongKey &key) const
{
    const auto it = m_downloadingKeys.constFind(key.id);
    // The map is keyed by id alone, so the whole key is compared as well: the same id from another
    // source does not count as downloading.
    return it != m_downloadingKeys.cend() && *it == key;
}

std::optional<double> DownloadManager::downloadProgress(const SongKey &key) const
{
    if (!isDownloading(key))
        return std::nullopt;
    // A download that runs but has not reported yet gives -1, the same value as an unknown total;
    // nothing at all means it isn't running.
    return m_progress.value(key.id, -1.0);
}

// ---- Lookups ----

bool DownloadManager::isDownloaded(const QString &songId) const
{
    // Matches the id under whatever source; the overload below also requires the source to be the
    // same.
    return !songId.isEmpty()
        && std::any_of(m_songs.cbegin(), m_songs.cend(), [&](const DownloadedSong &s) { return s.id == songId; });
}

bool DownloadManager::isDownloaded(const QString &songId, const std::optional<QString> &source) const
{
    return findSong(songId, source) != nullptr;
}

// Gives an address only for a plain name whose file exists at this moment, so callers can skip
// songs whose file was removed behind the index.
std::optional<QUrl> DownloadManager::getLocalAudioURL(const DownloadedSong &song) const
{
    if (!downloadrules::isSafeFileName(song.localPath))
        return std::nullopt;
    const QString path = pathInFolder(song.localPath);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<LocalTrackLookup::LocalAudio> DownloadManager::localAudio(const QString &songId,
                                                                        const std::optional<QString> &source) const
{
    const DownloadedSong *song = findSong(songId, source);
    if (!song)
        return std::nullopt;
    if (const auto url = getLocalAudioURL(*song))
        return LocalAudio{*url, song->quality};
    return std::nullopt;
}

// The first entry with this id decides, whatever its source. If its file is gone the answer is
// nothing, and later entries with the same id are not tried.
std::optional<LocalTrackLookup::LocalAudio> DownloadManager::localAudio(const QString &songId) const
{
    if (songId.isEmpty())
        return std::nullopt;
    for (const DownloadedSong &song : m_songs) {
        if (song.id != songId)
            continue;
        if (const auto url = getLocalAudioURL(song))
            return LocalAudio{*url, song.quality};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> DownloadManager::readLRC(const QString &path)
{
    // A lyric file is a few kilobytes; anything far larger is not one and is not read.
    constexpr qint64 kMaxLyricFileBytes = 4 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLyricFileBytes)
        return std::nullopt;
    // The read has its own limit, so a file that grows after the size check still yields at most 4
    // MiB (4,194,304 bytes).
    const QByteArray bytes = file.read(kMaxLyricFileBytes);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Broken UTF-8 and blank files count as no lyrics, which lets the callers go on to the next
    // candidate.
    if (decoder.hasError() || text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> DownloadManager::fuzzyFindLRC(const QFileInfoList &lyricFiles, const QString &baseKey,
                                                     const QString &artistKey)
{
    for (const QFileInfo &info : lyricFiles) {
        const QString key = downloadrules::normalizeForMatch(downloadrules::baseName(info.fileName()));
        if (!downloadrules::lyricKeyMatches(key, baseKey, artistKey))
            continue;
        // A file that matches but can't be read does not end the search; the next match may still
        // serve.
        if (auto text = readLRC(info.filePath()))
            return text;
    }
    return std::nullopt;
}

// Collects what the search needs from the manager's state, so that findLyrics works from the query
// alone and may run on another thread. The order of the candidates is their priority: names from
// the index entry, then the local id, then what the caller passed.
DownloadManager::LyricQuery DownloadManager::lyricQuery(const QString &songId, const std::optional<QString> &source,
                                                        const std::optional<QString> &trackName,
                                                        const std::optional<QString> &artist) const
{
    using namespace downloadrules;
    LyricQuery query;
    query.folder = downloadDirectory();
    query.songId = songId;
    QString artistText = artist.value_or(QString());
    if (const DownloadedSong *entry = findSong(songId, source)) {
        const QString base = baseName(QFileInfo(entry->localPath).fileName());
        query.candidates << base << stripQualitySuffix(base) << entry->artist + QStringLiteral(" - ") + entry->name
                         << entry->name + QStringLiteral(" - ") + entry->artist << entry->name;
        // The caller's artist wins; the entry's fills in only when none was given.
        if (artistText.isEmpty())
            artistText = entry->artist;
    }
    if (songId.startsWith(QStringLiteral("local:"))) {
        // Cuts the six characters of the prefix: "local:foo - bar" becomes "foo - bar".
        const QString rest = songId.mid(6);
        query.candidates << rest << stripQualitySuffix(rest);
    }
    if (trackName && !trackName->isEmpty()) {
        query.candidates << *trackName;
        if (artist && !artist->isEmpty())
            query.candidates << *artist + QStringLiteral(" - ") + *trackName << *trackName + QStringLiteral(" - ") + *artist;
    }
    query.artistKey = normalizeForMatch(artistText);
    return query;
}

// Tries each candidate by its exact file name and then by match key before moving on, so a loose
// match of an early candidate beats an exact match of a later one. The file named after the song
// id is the last resort.
std::optional<QString> DownloadManager::findLyrics(const LyricQuery &query)
{
    using namespace downloadrules;
    const auto inFolder = [&query](const QString &fileName) -> QString { return query.folder + u'/' + fileName; };
    // The folder is listed once, when the first candidate needs it.
    std::optional<QFileInfoList> lyricFiles;
    QSet<QString> seen;
    for (const QString &candidate : query.candidates) {
        const QString key = normalizeForMatch(candidate);
        // Candidates that differ only in ways the match key ignores are tried once, under the
        // first spelling. An empty key is skipped because it says nothing about the song.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        // Names from song data only name a file when they are plain names inside the folder.
        const QString exact = candidate + QStringLiteral(".lrc");
        if (isSafeFileName(exact)) {
            if (auto text = readLRC(inFolder(exact)))
                return text;
        }
        if (!lyricFiles) {
            lyricFiles.emplace();
            const QFileInfoList entries = QDir(query.folder).entryInfoList(QDir::Files, QDir::NoSort);
            for (const QFileInfo &info : entries) {
                if (info.suffix().toLower() == u"lrc")
                    lyricFiles->append(info);
            }
        }
        if (auto text = fuzzyFindLRC(*lyricFiles, key, query.artistKey))
            return text;
    }
    const QString byId = query.songId + QStringLiteral(".lrc");
    if (!query.songId.isEmpty() && isSafeFileName(byId))
        return readLRC(inFolder(byId));
    return std::nullopt;
}

std::optional<QString> DownloadManager::getLocalLyrics(const QString &songId, const std::optional<QString> &source,
                                                       const std::optional<QString> &trackName,
                                                       const std::optional<QString> &artist) const
{
    return findLyrics(lyricQuery(songId, source, trackName, artist));
}

void DownloadManager::getLocalLyricsInBackground(const QString &songId, const std::optional<QString> &source,
                                                 const std::optional<QString> &trackName,
                                                 const std::optional<QString> &artist, QObject *context,
                                                 std::function<void(std::optional<QString>)> done) const
{
    // The query is built here, on the calling thread, and the worker gets its own copy; it never
    // reads the song list, which may change meanwhile.
    dispatch::globalThenMain<std::optional<QString>>(
        context, [query = lyricQuery(songId, source, trackName, artist)] { return findLyrics(query); },
        std::move(done));
}

bool DownloadManager::hasLocalLyrics(const DownloadedSong &song) const
{
    // Runs the full search including the file read, so the answer agrees with getLocalLyrics. For
    // a whole list this costs a search per song; DownloadFolderScan lists the folder once instead.
    return getLocalLyrics(song.id, song.source, song.name, song.artist).has_value();
}

// ---- Library maintenance ----

QList<DownloadFile> DownloadManager::getRawDownloadFiles() const
{
    QDir dir(downloadDirectory());
    if (!dir.exists())
        return {};
    QList<DownloadFile> files;
    // Uses the same filters, size rule and order as DownloadFolderScan::read; a change to one
    // needs the other, or the two listings will differ. Folders are listed too, with size 0.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    for (const QFileInfo &info : entries) {
        const QDateTime modified = info.lastModified();
        files.append(DownloadFile{info.fileName(), info.isFile() ? info.size() : 0,
                                  modified.isValid() ? modified : m_clock->now(),
                                  QUrl::fromLocalFile(info.absoluteFilePath())});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const DownloadFile &a, const DownloadFile &b) { return a.modificationDate > b.modificationDate; });
    return files;
}

// A name that is not plain is skipped silently, so a damaged entry can't delete a file elsewhere.
void DownloadManager::removeFileInFolder(const QString &fileName) const
{
    if (downloadrules::isSafeFileName(fileName))
        QFile::remove(pathInFolder(fileName));
}

bool DownloadManager::removeRawItem(const DownloadFile &file) const
{
    // Only items directly inside the download folder, whatever the address says.
    const QFileInfo info(file.url.toLocalFile());
    // The parent folder has to be the download folder itself: an item in one of its subfolders is
    // refused, as is an address that isn't a local file.
    if (!file.url.isLocalFile() || !downloadrules::isSafeFileName(info.fileName())
        || QDir(info.absolutePath()) != QDir(downloadDirectory()))
        return false;
    // A link to a folder is not followed: just the link is removed below, and what it points to
    // stays.
    if (info.isDir() && !info.isSymLink())
        return QDir(info.absoluteFilePath()).removeRecursively();
    return QFile::remove(info.absoluteFilePath());
}

// Finds the first entry that uses the file, then drops the entries with the same id and source.
// Returns whether there was one and leaves saving to the caller.
bool DownloadManager::dropEntriesNaming(const QString &fileName)
{
    const auto named = std::find_if(m_songs.cbegin(), m_songs.cend(),
                                    [&](const DownloadedSong &s) { return s.localPath == fileName; });
    if (named == m_songs.cend())
        return false;
    const DownloadedSong owner = *named;
    // Compares the fields directly because isSameSong never matches an empty id, which would leave
    // such an entry in the list.
    removeSongsWhere([&owner](const DownloadedSong &s) { return s.id == owner.id && s.source == owner.source; });
    return true;
}

void DownloadManager::deleteRawFile(const DownloadFile &file)
{
    removeRawItem(file);
    // The index is written only when an entry went with the file; a stray lyric file or folder
    // does not touch it.
    if (dropEntriesNaming(file.name))
        saveDownloadedSongs();
    notifyRawFilesChanged();
}

void DownloadManager::deleteRawFiles(const QList<DownloadFile> &files)
{
    for (const DownloadFile &file : files) {
        removeRawItem(file);
        dropEntriesNaming(file.name);
    }
    // One save and one notice for the whole batch, after the last file.
    saveDownloadedSongs();
    notifyRawFilesChanged();
}

// Removes the audio file and the two lyric names tied to the song: the audio file's base name and
// the song id. A lyric file that was found by a loose match alone is left in place.
void DownloadManager::removeSongFiles(const DownloadedSong &song) const
{
    removeFileInFolder(song.localPath);
    removeFileInFolder(lyricFileNameFor(QFileInfo(song.localPath).fileName()));
    // With an empty id this would name a file called just ".lrc".
    if (!song.id.isEmpty())
        removeFileInFolder(song.id + QStringLiteral(".lrc"));
}

void DownloadManager::deleteSong(const DownloadedSong &song)
{
    deleteSongs({song});
}

void DownloadManager::deleteSongs(const QList<DownloadedSong> &songs)
{
    for (const DownloadedSong &song : songs)
        removeSongFiles(song);
    // One pass over the list with a single setSongs call, so listeners see the batch as one
    // change. An unset source equals only another unset source.
    removeSongsWhere([&songs](const DownloadedSong &s) {
        return std::any_of(songs.cbegin(), songs.cend(),
                           [&s](const DownloadedSong &d) { return d.id == s.id && d.source == s.source; });
    });
    saveDownloadedSongs();
    notifyRawFilesChanged();
}

// Queues the playable songs in the order of the current sort and starts at the chosen one. If the
// chosen song has no file, the queue starts at its first track.
void DownloadManager::playDownloadedSong(const DownloadedSong &song)
{
    QList<Track> tracks;
    int startIndex = 0;
    for (const DownloadedSong &entry : sortedSongs()) {
        const auto url = getLocalAudioURL(entry);
        if (!url)
            continue;
        Song s;
        s.name = entry.name;
        s.artist = entry.artist;
        s.coverURL = entry.coverUrl;
        s.source = MusicSource::kuwo;
        s.sourceId = entry.id;
        // The entry's own source string travels here; the source field above gets the same value
        // for all entries.
        s.customSourceId = entry.source;
        tracks.append(Track(s, url->toString(QUrl::FullyEncoded)));
        // Counts queued tracks and not list positions. If the second of five songs has no file and
        // the fourth is chosen, it is the third track added, so the index is 2.
        if (entry.id == song.id && entry.source == song.source)
            startIndex = int(tracks.size()) - 1;
    }
    if (tracks.isEmpty() || !m_player.setPlaylist)
        return;
    m_player.setPlaylist(tracks, startIndex);
    // Comes after setPlaylist, because it works on the track that has just become current.
    if (m_player.fetchLyricsForCurrentTrack)
        m_player.fetchLyricsForCurrentTrack();
}

// Copies the audio file into a temporary folder under a readable name and returns that copy. If
// the copy can't be made, the stored file's own address is returned, so sharing still works under
// the stored name.
QUrl DownloadManager::getExportShareURL(const DownloadedSong &song) const
{
    const QUrl source = getFullPath(song);
    const QString quality = song.quality && !song.quality->isEmpty() ? QStringLiteral(" (%1)").arg(*song.quality)
                                                                       : QString();
    // Artist A, name B and quality hq give "A - B (hq)" before the name is cleaned; without a
    // quality the brackets are left out.
    const QString base = downloadrules::sanitizeFileName(song.artist + QStringLiteral(" - ") + song.name + quality);
    const QString suffix = QFileInfo(song.localPath).suffix();
    const QString ext = downloadrules::safeExtension(suffix).value_or(QStringLiteral("mp3"));
    const QString folder = m_locations.tempDir + u'/' + kShareFolderName;
    QDir().mkpath(folder);
    const QString destination = folder + u'/' + base + u'.' + ext;
    // QFile::copy does not overwrite, so the copy left by an earlier share has to go first.
    if (QFileInfo::exists(destination) && !QFile::remove(destination))
        return source;
    if (!QFile::copy(source.toLocalFile(), destination))
        return source;
    // A copy takes its source's mode; songs stored by older versions are private (0600).
    files::giveSavedFileMode(destination);
    return QUrl::fromLocalFile(destination);
}

// ---- Import ----

namespace {

// One picked file copied into the folder under its own name or the first free numbered one
// (an existing file is never replaced): the stored name, or nothing for a file that is not
// audio or lyrics or could not be copied. Any thread.
struct ImportedFile {
    QString storedName;
    bool isAudio = false;
};

std::optional<ImportedFile> copyPickedFile(const QString &folder, const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QFileInfo picked(url.toLocalFile());
    // Only regular files (after links): copying a FIFO or a device would never end.
    if (!picked.isFile())
        return std::nullopt;
    const QString ext = picked.suffix().toLower();
    const bool isAudio = kAudioExtensions.contains(ext);
    if (!isAudio && !kLyricExtensions.contains(ext))
        return std::nullopt;
    QString name = picked.fileName();
    // A picked name that is not plain is rebuilt from its cleaned base and the lower-case
    // extension, which is already known to be an accepted one.
    if (!downloadrules::isSafeFileName(name))
        name = downloadrules::sanitizeFileName(picked.completeBaseName()) + u'.' + ext;
    const QString base = downloadrules::baseName(name);
    // The base is taken once, before the loop, so numbers don't stack up: if Song.mp3 is taken,
    // Song (2).mp3 is tried, then Song (3).mp3.
    for (int n = 2; QFileInfo::exists(folder + u'/' + name); ++n)
        name = QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext);
    // Should the name be taken between the check and the copy, the copy fails and the other file
    // is kept.
    if (!QFile::copy(picked.absoluteFilePath(), folder + u'/' + name))
        return std::nullopt;
    return ImportedFile{name, isAudio};
}

} // namespace

// Copies on the calling thread and returns when all is done, so large files hold that thread up.
// An empty list ends without a toast.
void DownloadManager::importLocalFiles(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    QList<QString> audio;
    int lyricCount = 0;
    for (const QUrl &url : urls) {
        if (const auto copied = copyPickedFile(downloadDirectory(), url)) {
            if (copied->isAudio)
                audio.append(copied->storedName);
            else
                ++lyricCount;
        }
    }
    finishImport(audio, lyricCount);
}

// Copies on a worker and goes back to the main thread for the callbacks and the index. An empty
// list gives no progress call, but still goes through finishImport and finished.
void DownloadManager::importLocalFilesInBackground(const QList<QUrl> &urls,
                                                   std::function<void(int done, int total)> progress,
                                                   std::function<void()> finished)
{
    QPointer<DownloadManager> self(this);
    // Read before leaving this thread, so the worker needs nothing from the manager.
    const QString folder = downloadDirectory();
    dispatch::global([self, folder, urls, progress = std::move(progress), finished = std::move(finished)] {
        QList<QString> audio;
        int lyricCount = 0;
        const int total = int(urls.size());
        for (int i = 0; i < total; ++i) {
            if (const auto copied = copyPickedFile(folder, urls.at(i))) {
                if (copied->isAudio)
                    audio.append(copied->storedName);
                else
                    ++lyricCount;
            }
            // Counts files dealt with, including those refused or not copied, so the last call has
            // done equal to total.
            if (progress)
                dispatch::main([self, progress, done = i + 1, total] {
                    if (self)
                        progress(done, total);
                });
        }
        dispatch::main([self, audio, lyricCount, finished] {
            // If the manager is gone by now, the copied files stay in the folder but are not
            // indexed, and finished is not called.
            if (!self)
                return;
            self->finishImport(audio, lyricCount);
            if (finished)
                finished();
        });
    });
}

// Shared end of both imports: enters the songs, then saves once and refreshes the file list, which
// lyric files change as well.
void DownloadManager::finishImport(const QList<QString> &audioNames, int lyricCount)
{
    for (const QString &name : audioNames)
        upsertImportedSong(name);
    saveDownloadedSongs();
    notifyRawFilesChanged();
    const int audioCount = int(audioNames.size());
    if (audioCount > 0 || lyricCount > 0)
        showToast(QStringLiteral("导入完成：%1首歌曲，%2个歌词").arg(audioCount).arg(lyricCount));
    else
        showToast(QStringLiteral("未导入可识别文件"));
}

// Enters an imported file as a song, replacing an older entry with the same id or file name.
void DownloadManager::upsertImportedSong(const QString &storedName)
{
    if (!kAudioExtensions.contains(QFileInfo(storedName).suffix().toLower()))
        return;
    const QString base = downloadrules::baseName(storedName);
    const auto [artist, title] = downloadrules::parseArtistAndName(base);
    // The id comes from the lower-cased base name: "Foo - Bar" gives "local:foo - bar". The lyric
    // lookups rely on this prefix to get the name back.
    DownloadedSong entry{QStringLiteral("local:") + base.toLower(),
                         downloadrules::sanitizedSongTitle(title),
                         artist,
                         std::nullopt,
                         QStringLiteral("local"),
                         QStringLiteral("local"),
                         storedName,
                         m_clock->now()};
    // Must come before the append, or the new entry would be removed too. A replaced song
    // therefore reports its state twice, once as gone and once as present.
    removeSongsWhere([&](const DownloadedSong &s) { return s.id == entry.id || s.localPath == storedName; });
    appendSong(std::move(entry));
}
