/*
 * Holds the user's playlists and starred entries in memory, loads them on a worker and saves each
 * change through two coalescing file writers. An edit checks readyForChanges, changes a copy of
 * the list, hands it to setPlaylists or setStarred and then asks for a save. setPlaylists also
 * rebuilds the song-id index and emits signals for the differences, so m_playlists must not be
 * changed around it. Saves are refused until loading is done and while an unreadable file still
 * occupies the name, so stored data is not overwritten.
 */
#include "favoritesmanager.h"

#include "core/library/dezeviruvevurizudir.h"
#include "core/library/songcovers.h"
#include "core/library/songidentity.h"
#include "core/models/ranklistitem.h"
#include "core/models/musicsourceprotocol.h"
#include "core/player/track.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/startupnotices.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFavorites, "tavrin.core.library.favorites")

using namespace std::chrono_literals;

namespace {


// Longest exported file name in UTF-8 bytes, below the usual 255-byte limit with room for ".lxmc".
constexpr qsizetype kMaxExportBaseBytes = 200;

// Keeps what wireShared() was given until shared() builds its instance from it.
struct SharedWiring {
    FavoritesManager::AdapterLookup adapters;
    FavoritesManager::PlayQueue playQueue;
};

// A static inside the function is built on first use, so the order in which other statics are set
// up does not matter.
SharedWiring &sharedWiring()
{
    static SharedWiring wiring;
    return wiring;
}

// The playlist's name as a file name: "/" and ":" become "_" as LX Music users expect; control
// characters too, and the length is kept within what file systems accept.
QString exportFileName(const QString &playlistName)
{
    QString base = playlistName;
    for (QChar &c : base) {
        if (c == u'/' || c == u':' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    // The limit counts bytes, not characters, because file systems do: 100 Chinese characters take
    // 300 bytes and are cut to 66, which take 198.
    while (base.toUtf8().size() > kMaxExportBaseBytes) {
        base.chop(1);
        // When the removed unit was the second half of a surrogate pair, the first half goes too,
        // so the name does not end in half a character.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    // An empty name would leave nothing but the extension, so it becomes "playlist.lxmc".
    if (base.isEmpty() || base == u"." || base == u"..")
        base = QStringLiteral("playlist");
    return base + QStringLiteral(".lxmc");
}

} // namespace

// The writers take their paths from m_locations, so that member has to be declared ahead of them.
// The constructor returns with empty lists; until finishLoading has run, edits are turned down and
// the save functions write nothing.
FavoritesManager::FavoritesManager(SettingsStore *settings, FileLocations locations, Clock *clock,
                                   AdapterLookup adapters, PlayQueue playQueue, QObject *parent)
    : FavoritesStore(parent), m_settings(settings), m_locations(std::move(locations)), m_clock(clock),
      m_adapters(std::move(adapters)), m_playQueue(std::move(playQueue)),
      m_playlistsWriter(m_locations.dataDir + u'/' + kPlaylistsFileName),
      m_starredWriter(m_locations.dataDir + u'/' + kStarredFileName)
{
    connectWriter(m_playlistsWriter);
    connectWriter(m_starredWriter);
    // Set directly, since setSortOption would write the setting again and emit a signal. A stored
    // label that is not known leaves the member's initial value.
    if (auto option = playlistsort::fromRawValue(settingkeys::read(*m_settings, settingkeys::kPlaylistSortOption)))
        m_sortOption = *option;   // no write back
    // Read and decoded off the main thread: a list of tens of thousands of songs must not hold
    // the window back. The lists appear (and loaded() is emitted) once they are read.
    dispatch::globalThenMain<std::shared_ptr<StoredFiles>>(
        this,
        [playlists = playlistsFilePath(), legacy = legacySongsFilePath(), starred = starredFilePath()] {
            // The worker gets the three paths as copies and fills an object of its own, so it does
            // not touch the manager. The shared pointer then carries the decoded lists to the main
            // thread without copying them.
            auto stored = std::make_shared<StoredFiles>();
            stored->playlists = files::readAll(playlists);
            if (stored->playlists.outcome == files::ReadOutcome::Read)
                stored->decodedPlaylists = favoritesfile::decodePlaylists(stored->playlists.bytes);
            // The older single-list file is read only when no playlists could be decoded, whether
            // their file was missing, failed to read or held bad data.
            if (!stored->decodedPlaylists || !*stored->decodedPlaylists) {
                stored->legacy = files::readAll(legacy);
                if (stored->legacy.outcome == files::ReadOutcome::Read)
                    stored->decodedLegacy = favoritesfile::decodeSongs(stored->legacy.bytes);
            }
            stored->starred = files::readAll(starred);
            if (stored->starred.outcome == files::ReadOutcome::Read)
                stored->decodedStarred = favoritesfile::decodeStarred(stored->starred.bytes);
            // The raw bytes are not needed any more.
            stored->playlists.bytes.clear();
            stored->legacy.bytes.clear();
            stored->starred.bytes.clear();
            return stored;
        },
        [this](std::shared_ptr<StoredFiles> stored) { finishLoading(*stored); });
}

FavoritesManager::~FavoritesManager()
{
    // A drag cut short by shutdown still keeps its order.
    if (std::exchange(m_savePending, false)) {
        // With a deferral still open, savePlaylists would only mark the save as pending again and
        // nothing would be written.
        m_saveDeferred = 0;
        savePlaylists();
    }
    // Runs before the writers are disconnected, so a failure in this last write can still be
    // reported.
    flush();
    // The writers outlive this object's own part: nothing they say may reach it any more.
    m_playlistsWriter.disconnect(this);
    m_starredWriter.disconnect(this);
}

// Builds the instance on the first call from a copy of the wiring, so wireShared() has to come
// earlier; wiring given later does not reach an existing instance.
FavoritesManager *FavoritesManager::shared()
{
    static FavoritesManager *instance = [] {
        const SharedWiring &w = sharedWiring();
        if (!w.adapters || !w.playQueue)
            qCWarning(lcFavorites) << "FavoritesManager::shared() used before wireShared()";
        return new FavoritesManager(SettingsStore::shared(), FileLocations::standard(), Clock::system(),
                                    w.adapters ? w.adapters : AdapterLookup([](MusicSource) { return nullptr; }),
                                    w.playQueue ? w.playQueue : PlayQueue([](const QList<Track> &, int) {}));
    }();
    return instance;
}

void FavoritesManager::wireShared(AdapterLookup adapters, PlayQueue playQueue)
{
    sharedWiring() = SharedWiring{std::move(adapters), std::move(playQueue)};
}

QString FavoritesManager::playlistsFilePath() const { return m_locations.dataDir + u'/' + kPlaylistsFileName; }
QString FavoritesManager::starredFilePath() const { return m_locations.dataDir + u'/' + kStarredFileName; }
QString FavoritesManager::legacySongsFilePath() const { return m_locations.dataDir + u'/' + kLegacySongsFileName; }

// ---- Loading and saving ----

template <typename T>
std::optional<T> FavoritesManager::takeStoredFile(const QString &path, FileState &state, const files::ReadResult &read,
                                                  std::optional<Result<T>> &decoded)
{
    // A missing file is an ordinary empty start, so it gives no message and leaves the state
    // alone.
    if (read.outcome == files::ReadOutcome::Missing)
        return std::nullopt;
    if (read.outcome == files::ReadOutcome::Failed) {
        setAsideUnreadable(path, state, read.error.message);
        return std::nullopt;
    }
    // The file could be read but not understood. It is treated like a failed read, so the user's
    // data is kept aside instead of being replaced by the next save.
    if (!decoded || !*decoded) {
        setAsideUnreadable(path, state, decoded ? decoded->error().message : QStringLiteral("not decoded"));
        return std::nullopt;
    }
    // Moves the list out of the loaded data, which must not be read for it again.
    return std::move(**decoded);
}

// Runs on the main thread once the worker is done. The playlists come first, as they may be
// migrated and saved on the way; loaded() comes last, so its listeners find both lists and the
// default playlist in place.
void FavoritesManager::finishLoading(StoredFiles &stored)
{
    loadPlaylists(stored);
    setStarred(takeStoredFile<QList<StarredPlaylist>>(starredFilePath(), m_starredFileState, stored.starred,
                                                      stored.decodedStarred)
                   .value_or(QList<StarredPlaylist>()));
    // Has to be set before the next call, which may save: save() refuses while this is false.
    m_loaded = true;
    ensureDefaultPlaylistExists();
    Q_EMIT loaded();
}

// The gate at the start of the user's edits. It shows its own toast, so a caller just returns.
bool FavoritesManager::readyForChanges()
{
    if (m_loaded)
        return true;
    // Nothing may be changed (and saved over the stored lists) before they are read.
    showToast(QStringLiteral("收藏正在加载，请稍候"));
    return false;
}

// Tries three sources in turn: the playlists file, then the older song list, then an empty start,
// to which finishLoading adds the default playlist.
void FavoritesManager::loadPlaylists(StoredFiles &stored)
{
    if (auto playlists = takeStoredFile<QList<FavoritePlaylist>>(playlistsFilePath(), m_playlistsFileState,
                                                                 stored.playlists, stored.decodedPlaylists)) {
        setPlaylists(std::move(*playlists));
        m_loaded = true;   // the backfill may save
        backfillMissingSongCoversIfNeeded();
        return;
    }
    // The legacy file is never set aside: nothing writes its name.
    if (stored.decodedLegacy && *stored.decodedLegacy) {
        // The migration below saves at once, and save() would refuse without this.
        m_loaded = true;
        migrateLegacySongs(**stored.decodedLegacy);
        return;
    }
    setPlaylists({});
}

// Puts the old list as a whole into a new default playlist, writes it out and reads it back before
// the old file is removed. Any step that fails leaves the old file in place, so the next start can
// try again.
void FavoritesManager::migrateLegacySongs(const QList<FavoritedSong> &songs)
{
    setPlaylists({FavoritePlaylist{kDefaultPlaylistId, kDefaultPlaylistName, m_clock->now(), songs}});
    backfillMissingSongCoversIfNeeded();
    // savePlaylists only queues the write, so the flush is needed to have the file on disk for the
    // check below. If the playlists file is blocked, the save is refused and the old file stays.
    if (!savePlaylists() || !m_playlistsWriter.flush())
        return;
    // The old file goes only once its songs are safely in the new one.
    const files::ReadResult written = files::readAll(playlistsFilePath());
    auto readBack = written.outcome == files::ReadOutcome::Read ? favoritesfile::decodePlaylists(written.bytes)
                                                                : Result<QList<FavoritePlaylist>>(written.error);
    // Compared with m_playlists and not with the songs passed in, because the backfill may have
    // filled in covers in between.
    if (!readBack || *readBack != m_playlists) {
        qCWarning(lcFavorites) << "migrated favourites did not read back; keeping" << legacySongsFilePath();
        return;
    }
    QFile::remove(legacySongsFilePath());
}

void FavoritesManager::setAsideUnreadable(const QString &path, FileState &state, const QString &why)
{
    const QString name = QFileInfo(path).fileName();
    // After a successful move the name is free again, so state stays as it was and later saves
    // work normally. Only a failed move blocks the file.
    auto moved = files::setAside(path);
    // Found while the app starts, before anything shows toasts: kept for the window as well.
    if (moved) {
        const QString text = QStringLiteral("收藏文件无法读取，已另存为 ") + QFileInfo(*moved).fileName();
        reportStorageFailure(Error{QStringLiteral("FavoritesManager"), -1, name + QStringLiteral(": ") + why}, text);
        StartupNotices::shared()->post(text);
        return;
    }
    // The unreadable file stays where it is, so nothing may be written over it.
    state = FileState::Blocked;
    const QString text = QStringLiteral("收藏文件无法读取，本次修改不会保存");
    reportStorageFailure(Error{QStringLiteral("FavoritesManager"), -2, name + QStringLiteral(": ") + why}, text);
    StartupNotices::shared()->post(text);
}

// One failure goes three ways: the log and the signal get the full error, the user gets the short
// text.
void FavoritesManager::reportStorageFailure(const Error &error, const QString &toast)
{
    qCWarning(lcFavorites) << error;
    showToast(toast);
    Q_EMIT storageFailed(error);
}

// A write fails after save() has already returned true, so such failures can reach the user only
// through this signal.
void FavoritesManager::connectWriter(CoalescedFileWriter &writer)
{
    connect(&writer, &CoalescedFileWriter::failed, this, [this](const Error &error) {
        reportStorageFailure(error, QStringLiteral("保存失败：") + error.message);
    });
}

// True means that the write was handed to the writer, not that the file is on disk; a later
// failure comes through connectWriter. False means that nothing was queued.
bool FavoritesManager::save(CoalescedFileWriter &writer, CoalescedFileWriter::Producer produce, FileState state,
                            const QString &toastWhenSaved)
{
    // Never over stored lists not read yet.
    if (!m_loaded)
        return false;
    // Reported at every attempt, so the user learns for each change that it lasts only for this
    // session.
    if (state == FileState::Blocked) {
        reportStorageFailure(Error{QStringLiteral("FavoritesManager"), -3,
                                   QFileInfo(writer.path()).fileName() + QStringLiteral(": not written over an unreadable file")},
                             QStringLiteral("保存失败：收藏文件无法读取，本次修改未保存"));
        return false;
    }
    // The success toast waits for the write: a failed one says "保存失败" instead (connectWriter).
    CoalescedFileWriter::Done done;
    if (!toastWhenSaved.isEmpty()) {
        // The write can end after the manager is gone, so the callback holds a guarded pointer.
        // The toast appears only if the status is good.
        done = [self = QPointer<FavoritesManager>(this), toastWhenSaved](const Status &status) {
            if (self && status)
                self->showToast(toastWhenSaved);
        };
    }
    writer.save(std::move(produce), std::move(done));
    return true;
}

// While a deferral is open this only notes that a save is due and returns true. Of several toasts
// asked for in that time the last non-empty one is kept.
bool FavoritesManager::savePlaylists(const QString &toastWhenSaved)
{
    if (m_saveDeferred > 0) {
        m_savePending = true;
        if (!toastWhenSaved.isEmpty())
            m_pendingSaveToast = toastWhenSaved;
        return true;
    }
    // Encoded on the pool from a copy: a large list never stalls the main thread.
    return save(m_playlistsWriter, [playlists = m_playlists] { return favoritesfile::encodePlaylists(playlists); },
                m_playlistsFileState, toastWhenSaved);
}

// Deferrals nest, so each call needs its own endDeferredSave(); until the outermost one ends,
// playlist changes show in memory but are not queued for writing.
void FavoritesManager::beginDeferredSave()
{
    ++m_saveDeferred;
}

void FavoritesManager::endDeferredSave()
{
    // An end without a begin does nothing. For begin, begin, end, end the count goes 1, 2, 1, 0,
    // and only the last call gets past this line.
    if (m_saveDeferred == 0 || --m_saveDeferred > 0)
        return;
    // The flag and the toast are cleared as they are taken, so the next deferral starts fresh. No
    // save follows if nothing asked for one.
    if (std::exchange(m_savePending, false))
        savePlaylists(std::exchange(m_pendingSaveToast, {}));
}

// Deferral covers the playlists only; starred entries are queued at once.
bool FavoritesManager::saveStarredPlaylists(const QString &toastWhenSaved)
{
    return save(m_starredWriter, [starred = m_starred] { return favoritesfile::encodeStarred(starred); },
                m_starredFileState, toastWhenSaved);
}

bool FavoritesManager::flush()
{
    const bool playlists = m_playlistsWriter.flush();
    // The starred writer is flushed on the left of the &&, so it runs even when the playlists have
    // failed. The result is true only if both succeeded.
    return m_starredWriter.flush() && playlists;
}

// Other code looks this playlist up by its fixed id as the target for favourites and for the songs
// of deleted playlists. It is added at the end, so the stored order of the others stays.
void FavoritesManager::ensureDefaultPlaylistExists()
{
    if (indexOfPlaylist(kDefaultPlaylistId) >= 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    list.append(FavoritePlaylist{kDefaultPlaylistId, kDefaultPlaylistName, m_clock->now(), {}});
    setPlaylists(std::move(list));
    savePlaylists();
}

// The way every change of the playlists takes effect. It swaps in the new list, rebuilds the index
// and then emits: first the steps for single playlists, next the songs that became or stopped
// being favourites, and last the general signal.
void FavoritesManager::setPlaylists(QList<FavoritePlaylist> playlists)
{
    QList<FavoritePlaylist> old = std::exchange(m_playlists, std::move(playlists));
    const QHash<QString, SongKey> oldKeys = std::exchange(m_favoriteKeys, {});
    for (const FavoritePlaylist &p : std::as_const(m_playlists)) {
        for (const FavoritedSong &song : p.songs) {
            // A song id held by several playlists gets one entry, with the key taken from the
            // first that has it.
            if (!m_favoriteKeys.contains(song.id))
                m_favoriteKeys.insert(song.id, SongKey::of(song));
        }
    }
    // The list and the index are already the new ones here, so a slot that looks back into the
    // manager during any step sees the final state, not the one between two steps.
    publishPlaylistSteps(old);
    // Only ids that left all playlists are reported. A song moved from one playlist to another is
    // in both indexes, so it gives no favoriteChanged.
    for (auto it = oldKeys.cbegin(); it != oldKeys.cend(); ++it) {
        if (!m_favoriteKeys.contains(it.key()))
            Q_EMIT favoriteChanged(it.value(), false);
    }
    for (auto it = m_favoriteKeys.cbegin(); it != m_favoriteKeys.cend(); ++it) {
        if (!oldKeys.contains(it.key()))
            Q_EMIT favoriteChanged(it.value(), true);
    }
    Q_EMIT playlistsChanged();
}

// Works on a list of ids that mirrors what a listener has after each signal. From a, b, c to c, d,
// a: b is removed at 1, c moves from 1 to 0, d is inserted at 1, and a already stands at 2.
void FavoritesManager::publishPlaylistSteps(const QList<FavoritePlaylist> &old)
{
    // An edit script that turns the old order into the new one when applied step by step.
    QStringList current;
    // Points into old, so the entries are good only for the length of this call.
    QHash<QString, const FavoritePlaylist *> before;
    for (const FavoritePlaylist &p : old) {
        current.append(p.id);
        before.insert(p.id, &p);
    }
    QSet<QString> now;
    for (const FavoritePlaylist &p : std::as_const(m_playlists))
        now.insert(p.id);
    // Goes from back to front, so taking one out does not shift the positions still to be visited,
    // and each reported index is right for the list at that moment.
    for (qsizetype i = current.size() - 1; i >= 0; --i) {
        if (!now.contains(current.at(i))) {
            const QString id = current.takeAt(i);
            Q_EMIT playlistRemoved(id, int(i));
        }
    }
    for (qsizetype i = 0; i < m_playlists.size(); ++i) {
        const QString &id = m_playlists.at(i).id;
        if (i < current.size() && current.at(i) == id)
            continue;
        // Everything before i is already in its final place, so the search can start at i.
        const qsizetype from = current.indexOf(id, i);
        if (from >= 0) {
            current.move(from, i);
            Q_EMIT playlistMoved(id, int(from), int(i));
        } else {
            current.insert(i, id);
            Q_EMIT playlistInserted(id, int(i));
        }
    }
    // Content changes come after the order is settled. A playlist that was just inserted has no
    // old value and gets no update signal; for the others any changed field counts, even one
    // song's cover.
    for (const FavoritePlaylist &p : std::as_const(m_playlists)) {
        const FavoritePlaylist *was = before.value(p.id);
        if (was && !(*was == p))
            Q_EMIT playlistUpdated(p.id);
    }
}

// Starred entries have no step signals; listeners reload the whole list each time.
void FavoritesManager::setStarred(QList<StarredPlaylist> starred)
{
    m_starred = std::move(starred);
    Q_EMIT starredPlaylistsChanged();
}

// ---- Order, lookups, toasts ----

void FavoritesManager::setSortOption(PlaylistSortOption option)
{
    m_sortOption = option;
    // Stores the label itself, which the constructor looks up again with fromRawValue.
    settingkeys::write(*m_settings, settingkeys::kPlaylistSortOption, playlistsort::rawValue(option));
    Q_EMIT sortOptionChanged();
}

// Sorts a copy, so the stored order, which the manual option shows and dragging changes, is left
// alone. The sort is stable: two playlists with ten songs each keep their stored order under
// songCountDesc.
QList<FavoritePlaylist> FavoritesManager::sortedPlaylists() const
{
    QList<FavoritePlaylist> list = m_playlists;
    auto sortBy = [&list](auto less) { std::stable_sort(list.begin(), list.end(), less); };
    using P = FavoritePlaylist;
    switch (m_sortOption) {
    case PlaylistSortOption::manual:
        break;
    case PlaylistSortOption::nameAsc:
        sortBy([](const P &a, const P &b) { return QString::localeAwareCompare(a.name, b.name) < 0; });
        break;
    case PlaylistSortOption::nameDesc:
        // Has its own comparison instead of reversing the ascending result, so equal names keep
        // their stored order here as well.
        sortBy([](const P &a, const P &b) { return QString::localeAwareCompare(a.name, b.name) > 0; });
        break;
    case PlaylistSortOption::dateNewest:
        sortBy([](const P &a, const P &b) { return a.createdAt > b.createdAt; });
        break;
    case PlaylistSortOption::dateOldest:
        sortBy([](const P &a, const P &b) { return a.createdAt < b.createdAt; });
        break;
    case PlaylistSortOption::songCountDesc:
        sortBy([](const P &a, const P &b) { return a.songs.size() > b.songs.size(); });
        break;
    }
    return list;
}

QList<StarredPlaylist> FavoritesManager::sortedStarredPlaylists() const
{
    QList<StarredPlaylist> list = m_starred;
    auto sortBy = [&list](auto less) { std::stable_sort(list.begin(), list.end(), less); };
    using S = StarredPlaylist;
    switch (m_sortOption) {
    case PlaylistSortOption::nameAsc:
        sortBy([](const S &a, const S &b) { return QString::localeAwareCompare(a.title, b.title) < 0; });
        break;
    case PlaylistSortOption::nameDesc:
        sortBy([](const S &a, const S &b) { return QString::localeAwareCompare(a.title, b.title) > 0; });
        break;
    case PlaylistSortOption::dateOldest:
        sortBy([](const S &a, const S &b) { return a.starredAt < b.starredAt; });
        break;
    // Manual order and song count are not applied to starred entries; both show the newest first,
    // as dateNewest does.
    case PlaylistSortOption::manual:
    case PlaylistSortOption::dateNewest:
    case PlaylistSortOption::songCountDesc:
        sortBy([](const S &a, const S &b) { return a.starredAt > b.starredAt; });
        break;
    }
    return list;
}

FavoritePlaylist FavoritesManager::defaultPlaylist() const
{
    if (auto p = playlist(kDefaultPlaylistId))
        return *p;
    // Used when the playlist is not there, as before loading is done. The value is built for this
    // call and not added to the list, and its createdAt is the current time.
    return FavoritePlaylist{kDefaultPlaylistId, kDefaultPlaylistName, m_clock->now(), {}};
}

// Gives -1 when there is no such playlist. The index belongs to the stored order and not to
// sortedPlaylists(), and is good only until the list changes.
qsizetype FavoritesManager::indexOfPlaylist(const QString &id) const
{
    for (qsizetype i = 0; i < m_playlists.size(); ++i) {
        if (m_playlists.at(i).id == id)
            return i;
    }
    return -1;
}

// Gives a copy, so the caller's value stays as it is when the playlists change later.
std::optional<FavoritePlaylist> FavoritesManager::playlist(const QString &id) const
{
    const qsizetype i = indexOfPlaylist(id);
    return i >= 0 ? std::optional(m_playlists.at(i)) : std::nullopt;
}

namespace {

// Finds the first song with the id, or gives -1.
qsizetype indexOfSong(const FavoritePlaylist &playlist, const QString &songId)
{
    for (qsizetype i = 0; i < playlist.songs.size(); ++i) {
        if (playlist.songs.at(i).id == songId)
            return i;
    }
    return -1;
}

} // namespace

std::optional<FavoritePlaylist> FavoritesManager::playlistContaining(const QString &songId) const
{
    // The index answers for songs that are in no playlist without a walk through all of them.
    if (!m_favoriteKeys.contains(songId))
        return std::nullopt;
    for (const FavoritePlaylist &p : m_playlists) {
        if (indexOfSong(p, songId) >= 0)
            return p;
    }
    return std::nullopt;
}

void FavoritesManager::notify(const QString &text)
{
    showToast(text);
}

void FavoritesManager::showToast(const QString &text)
{
    Q_EMIT toastRequested(text);
}

// ---- User playlists ----

namespace {
// Names are whole texts, case-sensitive; canonically equivalent texts ("Café" written with a
// combining accent or precomposed) are one name.
bool sameName(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
} // namespace

// A blank name is dropped without a message, while a name already in use gets a toast. The name is
// compared and stored without its outer spaces.
void FavoritesManager::createPlaylist(const QString &name)
{
    if (!readyForChanges())
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    if (std::any_of(m_playlists.cbegin(), m_playlists.cend(), [&](const FavoritePlaylist &p) { return sameName(p.name, trimmed); })) {
        showToast(QStringLiteral("已存在同名歌单"));
        return;
    }
    QList<FavoritePlaylist> list = m_playlists;
    // New playlists go to the front of the stored order. The id is a random UUID in capitals
    // without braces, so it does not depend on the name.
    list.prepend(FavoritePlaylist{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), trimmed,
                                  m_clock->now(), {}});
    setPlaylists(std::move(list));
    savePlaylists(QStringLiteral("已创建歌单: ") + trimmed);
}

void FavoritesManager::deletePlaylist(const QString &id)
{
    if (!readyForChanges())
        return;
    // The default playlist must stay, since the songs of other deleted playlists are put there.
    if (id == kDefaultPlaylistId) {
        showToast(QStringLiteral("默认歌单无法删除"));
        return;
    }
    const qsizetype index = indexOfPlaylist(id);
    if (index < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    // Removes the playlist and keeps its songs in one step, before the loop looks for the one to
    // receive them.
    const QList<FavoritedSong> songs = list.takeAt(index).songs;
    // Its songs go to the default playlist, ahead of what is there, unless already there.
    for (FavoritePlaylist &p : list) {
        if (p.id != kDefaultPlaylistId)
            continue;
        QList<FavoritedSong> kept;
        for (const FavoritedSong &song : songs) {
            if (indexOfSong(p, song.id) < 0)
                kept.append(song);
        }
        // With x, y in the deleted playlist and y, z in the default one, only x is kept and the
        // result is x, y, z. The record of y already in the default playlist wins.
        p.songs = kept + p.songs;
        break;
    }
    // Removal and merge are published as one change, so songs that pass to the default playlist do
    // not count as having left the favourites.
    setPlaylists(std::move(list));
    savePlaylists(QStringLiteral("已删除歌单"));
}

void FavoritesManager::renamePlaylist(const QString &id, const QString &newName)
{
    if (!readyForChanges())
        return;
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        return;
    const qsizetype index = indexOfPlaylist(id);
    if (index < 0)
        return;
    // Leaves the playlist itself out of the comparison, so saving its present name again is not
    // taken for a duplicate.
    if (std::any_of(m_playlists.cbegin(), m_playlists.cend(),
                    [&](const FavoritePlaylist &p) { return p.id != id && sameName(p.name, trimmed); })) {
        showToast(QStringLiteral("已存在同名歌单"));
        return;
    }
    QList<FavoritePlaylist> list = m_playlists;
    list[index].name = trimmed;
    setPlaylists(std::move(list));
    savePlaylists(QStringLiteral("已重命名"));
}

void FavoritesManager::movePlaylist(const QString &draggedId, const QString &targetId)
{
    if (!readyForChanges())
        return;
    if (draggedId == targetId)
        return;
    const qsizetype from = indexOfPlaylist(draggedId);
    const qsizetype to = indexOfPlaylist(targetId);
    if (from < 0 || to < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    // The dragged playlist takes the target's index: in a, b, c, dropping a on c gives b, c, a,
    // and dropping c on a gives c, a, b. Both indexes come from the stored order, whatever order
    // is shown.
    list.move(from, to);
    setPlaylists(std::move(list));
    // Under another sort option the new position would not show, so a drag switches to the manual
    // order.
    if (m_sortOption != PlaylistSortOption::manual)
        setSortOption(PlaylistSortOption::manual);
    savePlaylists();
}

// ---- Favourite songs ----

bool FavoritesManager::isFavorited(const QString &songId) const
{
    return m_favoriteKeys.contains(songId);
}

// Goes by the id alone once the key is valid; the source in the key plays no part.
bool FavoritesManager::isFavorited(const SongKey &key) const
{
    return key.isValid() && isFavorited(key.id);
}

// Resolves the id in the same way as addFavorite, so the question and the stored record agree on
// it.
bool FavoritesManager::isFavorited(const Track &track) const
{
    return isFavorited(songidentity::resolvedTrackId(track));
}

void FavoritesManager::addFavorite(const Track &track, const QString &playlistId)
{
    if (!readyForChanges())
        return;
    const QString songId = songidentity::resolvedTrackId(track);
    const QString source = songidentity::normalizedSourceId(track.source());
    const qsizetype index = indexOfPlaylist(playlistId);
    if (index < 0) {
        showToast(QStringLiteral("歌单不存在"));
        return;
    }
    // The first playlist holding the song decides: the target itself, or another one the song
    // moves out of (one copy, without its own toast).
    QList<FavoritePlaylist> list = m_playlists;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const qsizetype at = indexOfSong(list.at(i), songId);
        if (at < 0)
            continue;
        if (i == index) {
            showToast(QStringLiteral("歌曲已在该歌单中"));
            return;
        }
        // Only a song is taken out here, not a playlist, so index still points to the target
        // below.
        list[i].songs.removeAt(at);
        break;
    }
    // Made before the cover because the fallback below reads the cover out of these fields.
    const QByteArray rawJson = songidentity::newFavoriteRawJson(track, songId, source);
    std::optional<QString> cover;
    // The track's own cover is preferred if it is not blank; otherwise one is derived from the
    // platform fields, which may also give none.
    if (track.coverUrl() && !track.coverUrl()->trimmed().isEmpty())
        cover = track.coverUrl()->trimmed();
    else
        cover = songcovers::inferCoverURL(rawJson, source, songId);

    list[index].songs.prepend(FavoritedSong{songId, track.name(), track.artist(), cover, source, rawJson, m_clock->now()});
    // Read before the list is moved away in the next line, since the toast still needs it.
    const QString name = list.at(index).name;
    setPlaylists(std::move(list));
    savePlaylists(QStringLiteral("已收藏到「") + name + QStringLiteral("」"));
}

void FavoritesManager::addFavoriteToDefault(const Track &track)
{
    addFavorite(track, kDefaultPlaylistId);
}

void FavoritesManager::toggleFavoriteInDefault(const Track &track)
{
    // Lit while any playlist holds the song; a tap takes out one copy, the first in stored order.
    if (isFavorited(track))
        removeFavorite(track);
    else
        addFavoriteToDefault(track);
}

void FavoritesManager::removeFavorite(const Track &track)
{
    removeFavorite(songidentity::resolvedTrackId(track));
}

// With an empty fromPlaylistId the first playlist holding the song loses it; otherwise only the
// named one is looked at. One copy goes per call, and a song that is not found changes nothing and
// shows no message.
void FavoritesManager::removeFavorite(const QString &songId, const QString &fromPlaylistId)
{
    if (!readyForChanges())
        return;
    for (qsizetype i = 0; i < m_playlists.size(); ++i) {
        if (!fromPlaylistId.isEmpty() && m_playlists.at(i).id != fromPlaylistId)
            continue;
        const qsizetype at = indexOfSong(m_playlists.at(i), songId);
        if (at < 0)
            continue;
        QList<FavoritePlaylist> list = m_playlists;
        const QString name = list[i].songs.takeAt(at).name;
        setPlaylists(std::move(list));
        savePlaylists(QStringLiteral("已移出: ") + name);
        return;
    }
}

void FavoritesManager::removeSongs(const QSet<QString> &songIds, const QString &playlistId)
{
    if (!readyForChanges())
        return;
    const qsizetype index = indexOfPlaylist(playlistId);
    if (index < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    // Counts the records really removed, so ids that are not in the playlist do not add to the
    // number in the toast.
    const qsizetype removed = list[index].songs.removeIf([&](const FavoritedSong &s) { return songIds.contains(s.id); });
    // Returning here avoids signals and a write when nothing has changed.
    if (removed == 0)
        return;
    setPlaylists(std::move(list));
    savePlaylists(QStringLiteral("已删除 ") + QString::number(removed) + QStringLiteral(" 首歌曲"));
}

void FavoritesManager::moveSongs(const QSet<QString> &songIds, const QString &fromPlaylistId,
                                 const QString &toPlaylistId)
{
    if (!readyForChanges())
        return;
    if (songIds.isEmpty())
        return;
    if (fromPlaylistId == toPlaylistId) {
        showToast(QStringLiteral("歌曲已在该歌单中"));
        return;
    }
    const qsizetype from = indexOfPlaylist(fromPlaylistId);
    if (from < 0)
        return;
    const qsizetype to = indexOfPlaylist(toPlaylistId);
    if (to < 0) {
        showToast(QStringLiteral("目标歌单不存在"));
        return;
    }
    QList<FavoritePlaylist> list = m_playlists;
    QList<FavoritedSong> taken;
    // Walks the playlist and not the set, because a QSet has no fixed order; the moved songs keep
    // the order they had.
    for (const FavoritedSong &s : std::as_const(list[from].songs)) {
        if (songIds.contains(s.id))
            taken.append(s);
    }
    if (taken.isEmpty())
        return;
    // All the chosen songs leave the source, also those the target already holds.
    list[from].songs.removeIf([&](const FavoritedSong &s) { return songIds.contains(s.id); });
    QList<FavoritedSong> inserted;
    for (const FavoritedSong &s : std::as_const(taken)) {
        if (indexOfSong(list.at(to), s.id) < 0)
            inserted.append(s);
    }
    // New arrivals go ahead of the target's songs: moving x, y into y, z gives x, y, z. The toast
    // still says 2, since it counts the songs taken from the source.
    list[to].songs = inserted + list.at(to).songs;
    const QString name = list.at(to).name;
    setPlaylists(std::move(list));
    savePlaylists(QStringLiteral("已移动 ") + QString::number(taken.size()) + QStringLiteral(" 首歌曲到「") + name
                  + QStringLiteral("」"));
}

void FavoritesManager::moveSongInPlaylist(const QString &playlistId, const QString &draggedSongId,
                                          const QString &targetSongId)
{
    if (!readyForChanges())
        return;
    if (draggedSongId == targetSongId)
        return;
    const qsizetype index = indexOfPlaylist(playlistId);
    if (index < 0)
        return;
    const qsizetype from = indexOfSong(m_playlists.at(index), draggedSongId);
    const qsizetype to = indexOfSong(m_playlists.at(index), targetSongId);
    if (from < 0 || to < 0)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    // As with playlists, the dragged song ends at the index the target had before the move.
    list[index].songs.move(from, to);
    setPlaylists(std::move(list));
    savePlaylists();
}

// ---- Playing ----

void FavoritesManager::playSong(const FavoritedSong &song, const QString &playlistId)
{
    // Only the id of the song passed in is used; the records that play come from the playlist as
    // it is now. An unknown playlist does nothing.
    if (auto p = playlist(playlistId))
        playSongs(p->songs, song.id);
}

void FavoritesManager::playPlaylist(const QString &playlistId)
{
    if (auto p = playlist(playlistId))
        playSongs(p->songs, std::nullopt);
}

// Builds a track for each record and queues the whole list, so playback can go on past the chosen
// song. Without a target, or with one that is not in the list, it starts at the first track.
void FavoritesManager::playSongs(const QList<FavoritedSong> &songs, const std::optional<QString> &targetSongId)
{
    QList<Track> tracks;
    int startIndex = 0;
    for (const FavoritedSong &record : songs) {
        const QString source = songidentity::normalizedSourceId(record.source);
        Song song;
        song.name = record.name;
        song.artist = record.artist;
        song.coverURL = record.coverUrl;
        // A missing or unknown source falls back to kuwo, because this field needs a value of the
        // enum; the normalized source id travels along in customSourceId.
        song.source = musicsource::fromRawValue(record.source.value_or(QString())).value_or(MusicSource::kuwo);
        song.sourceId = record.id;
        song.customSourceId = source;
        song.rawJson = songidentity::playbackRawJson(record, source);
        tracks.append(Track(song));
        // Compared after the append, so the index of the current record is the size less one. If
        // an id occurs twice, the later record is the start.
        if (targetSongId && record.id == *targetSongId)
            startIndex = int(tracks.size() - 1);
    }
    if (tracks.isEmpty()) {
        showToast(QStringLiteral("歌单为空"));
        return;
    }
    m_playQueue(tracks, startIndex);
}

// ---- Covers ----

void FavoritesManager::backfillMissingSongCoversIfNeeded()
{
    // Fills in blank covers that can be derived from the stored fields, without asking the
    // network. The flag lets a start with nothing to fill end without signals or a write.
    bool changed = false;
    QList<FavoritePlaylist> list = m_playlists;
    for (FavoritePlaylist &p : list) {
        for (FavoritedSong &song : p.songs) {
            if (song.coverUrl && !song.coverUrl->trimmed().isEmpty())
                continue;
            if (auto cover = songcovers::inferCoverURL(song.rawJson, songidentity::normalizedSourceId(song.source), song.id)) {
                song.coverUrl = cover;
                changed = true;
            }
        }
    }
    if (!changed)
        return;
    setPlaylists(std::move(list));
    savePlaylists();
}

// Looks for a real cover when a kg song has only a placeholder. The checks go from cheap to
// costly: source, present cover, cache, running search, and only then a new request.
void FavoritesManager::resolveCoverIfNeeded(const FavoritedSong &song, const QString &playlistId)
{
    if (songidentity::normalizedSourceId(song.source) != u"kg")
        return;
    if (!songcovers::isLikelyPlaceholderKugouCover(song.coverUrl))
        return;
    const QString key = song.id.trimmed();
    if (key.isEmpty())
        return;
    // A song in several playlists needs just one successful search; the cached cover is written
    // into the playlist asked about now.
    if (const QString cached = m_kugouCoverResolvedCache.value(key); !cached.isEmpty()) {
        updateSongCoverIfNeeded(playlistId, key, cached);
        return;
    }
    // One search at a time for each song, however often a view asks for it while it is drawn.
    if (m_kugouCoverResolveInFlight.contains(key))
        return;
    // Either the lookup itself or the adapter it returns can be missing; in both cases the
    // placeholder stays.
    MusicSourceProtocol *kugou = m_adapters ? m_adapters(MusicSource::kugou) : nullptr;
    if (!kugou)
        return;
    // Marked before the request goes out, so an answer finds its mark to clear. The song and the
    // playlist id are copied into the callback, as the caller's references may be gone by then.
    m_kugouCoverResolveInFlight.insert(key);
    QPointer<FavoritesManager> self(this);
    kugou->searchSongs(song.name + u' ' + song.artist, 1, [self, key, song, playlistId](Result<QList<Song>> result) {
        // The adapter may answer on another thread: only hand the answer to the main thread here.
        dispatch::main([self, key, song, playlistId, result = std::move(result)] {
            if (self)
                self->onCoverSearchFinished(key, song, playlistId, result);
        });
    });
}

void FavoritesManager::onCoverSearchFinished(const QString &key, const FavoritedSong &song, const QString &playlistId,
                                             const Result<QList<Song>> &result)
{
    // Cleared before the result is looked at, so a failed or empty search can be tried again
    // later.
    m_kugouCoverResolveInFlight.remove(key);
    if (!result || result->isEmpty())
        return;
    // Only a hit that is this very song may give its cover: the same file hash, else the same
    // title and artist. Another song's cover is worse than the placeholder.
    const QList<Song> &songs = *result;
    auto match = std::find_if(songs.cbegin(), songs.cend(), [&](const Song &s) {
        return s.sourceId.compare(key, Qt::CaseInsensitive) == 0;
    });
    if (match == songs.cend()) {
        // The second pass runs only if no id matched, so a hit with the same id wins over an
        // earlier one that shares just the title and artist. These texts must be equal in full,
        // including case.
        match = std::find_if(songs.cbegin(), songs.cend(),
                             [&](const Song &s) { return s.name == song.name && s.artist == song.artist; });
    }
    if (match == songs.cend() || !match->coverURL || match->coverURL->trimmed().isEmpty())
        return;
    const QString cover = match->coverURL->trimmed();
    // Only an accepted cover is remembered; a search without a usable hit leaves no entry and may
    // be repeated.
    m_kugouCoverResolvedCache.insert(key, cover);
    updateSongCoverIfNeeded(playlistId, key, cover);
}

// Looks up the playlist and the song again, since either may have been removed while the search
// was running.
void FavoritesManager::updateSongCoverIfNeeded(const QString &playlistId, const QString &songId, const QString &coverUrl)
{
    // Does not use readyForChanges(), whose toast would answer something the user did not ask for.
    if (!m_loaded)
        return;
    const qsizetype index = indexOfPlaylist(playlistId);
    if (index < 0)
        return;
    const qsizetype at = indexOfSong(m_playlists.at(index), songId);
    // With the cover already in place there is nothing to publish or write, so repeated calls from
    // the cache cost little.
    if (at < 0 || m_playlists.at(index).songs.at(at).coverUrl == coverUrl)
        return;
    QList<FavoritePlaylist> list = m_playlists;
    list[index].songs[at].coverUrl = coverUrl;
    setPlaylists(std::move(list));
    savePlaylists();
}

// ---- Starred entries ----

void FavoritesManager::insertStarred(const StarredPlaylist &entry, const QString &duplicateToast, const QString &doneToast)
{
    if (!readyForChanges())
        return;
    // Ids are unique among starred entries, and unstarPlaylist relies on that by removing one
    // match only.
    if (std::any_of(m_starred.cbegin(), m_starred.cend(), [&](const StarredPlaylist &s) { return s.id == entry.id; })) {
        showToast(duplicateToast);
        return;
    }
    QList<StarredPlaylist> list = m_starred;
    list.prepend(entry);
    setStarred(std::move(list));
    saveStarredPlaylists(doneToast);
}

void FavoritesManager::starPlaylist(const Playlist &playlist)
{
    insertStarred(StarredPlaylist::fromPlaylist(playlist, m_clock->now()), QStringLiteral("歌单已在收藏中"),
                  QStringLiteral("已收藏歌单：") + playlist.title);
}

void FavoritesManager::starRankList(const RankListItem &item, qint64 total)
{
    insertStarred(StarredPlaylist::fromRankList(item, total, m_clock->now()), QStringLiteral("榜单已在收藏中"),
                  QStringLiteral("已收藏榜单：") + item.name);
}

// An id that is not starred is ignored without a message. The title is taken out with the entry
// because the toast shows it.
void FavoritesManager::unstarPlaylist(const QString &id)
{
    if (!readyForChanges())
        return;
    for (qsizetype i = 0; i < m_starred.size(); ++i) {
        if (m_starred.at(i).id != id)
            continue;
        QList<StarredPlaylist> list = m_starred;
        const QString title = list.takeAt(i).title;
        setStarred(std::move(list));
        saveStarredPlaylists(QStringLiteral("已取消收藏：") + title);
        return;
    }
}

// Builds the id with the function that fromPlaylist uses, so the platform's source and number
// decide, not the title.
bool FavoritesManager::isPlaylistStarred(const Playlist &playlist) const
{
    const QString id = StarredPlaylist::playlistId(playlist);
    return std::any_of(m_starred.cbegin(), m_starred.cend(), [&](const StarredPlaylist &s) { return s.id == id; });
}

// Uses the rank-list form of the id, so a starred playlist with the same number does not count.
bool FavoritesManager::isRankListStarred(const RankListItem &item) const
{
    const QString id = StarredPlaylist::rankListId(item);
    return std::any_of(m_starred.cbegin(), m_starred.cend(), [&](const StarredPlaylist &s) { return s.id == id; });
}

// ---- LX Music playlist files ----

QString FavoritesManager::uniqueImportName(const QString &name) const
{
    auto taken = [this](const QString &candidate) {
        return std::any_of(m_playlists.cbegin(), m_playlists.cend(),
                           [&](const FavoritePlaylist &p) { return p.name == candidate; });
    };
    QString candidate = name;
    // The number is added to the original name each time, not to the last attempt: with "Mix" and
    // "Mix (1)" taken, the result is "Mix (2)".
    for (int n = 1; taken(candidate); ++n)
        candidate = name + QStringLiteral(" (") + QString::number(n) + u')';
    return candidate;
}

QString FavoritesManager::uniqueImportId(const QString &id) const
{
    // Two imports within one second would get the same id; ids must stay unique.
    QString candidate = id;
    // Counts from 2, so the first clash of "a" gives "a-2" and the next "a-3". indexOfPlaylist
    // finds only the first match, so a second playlist with the same id could not be reached.
    for (int n = 2; indexOfPlaylist(candidate) >= 0; ++n)
        candidate = id + u'-' + QString::number(n);
    return candidate;
}

// Parses on the calling thread and returns the outcome directly; the background form below shares
// addImported with it.
Status FavoritesManager::importVoraduPlaylist(const QByteArray &data)
{
    return addImported(DezeviRuvevuRizudir::parseVoraduPlaylist(data, m_clock->now()));
}

void FavoritesManager::importVoraduPlaylistInBackground(const QByteArray &data, std::function<void(Status)> done)
{
    // A counter and not a flag, so imports may overlap: the signal comes when the first one starts
    // and when the last one ends.
    if (m_importsRunning++ == 0)
        Q_EMIT isImportingChanged();
    QPointer<FavoritesManager> self(this);
    // The time is taken here on the main thread, and the data is copied into the closure, so the
    // worker needs nothing from the manager.
    dispatch::globalThenMain<Result<FavoritePlaylist>>(
        this, [data, now = m_clock->now()] { return DezeviRuvevuRizudir::parseVoraduPlaylist(data, now); },
        [self, done = std::move(done)](Result<FavoritePlaylist> parsed) {
            const Status status = self->addImported(std::move(parsed));
            // Counted down after the playlist was added, so a listener told that importing has
            // ended finds the result in the list.
            if (--self->m_importsRunning == 0)
                Q_EMIT self->isImportingChanged();
            if (done)
                done(status);
        });
}

Status FavoritesManager::addImported(Result<FavoritePlaylist> parsed)
{
    // The loading check applies only to a file that was parsed well; a bad file reports its own
    // error, without the toast about loading.
    if (parsed && !readyForChanges())
        return Error{QStringLiteral("FavoritesManager"), -5, QStringLiteral("收藏正在加载，请稍候再导入")};
    if (!parsed)
        return parsed.error();
    FavoritePlaylist imported = std::move(*parsed);
    imported.name = uniqueImportName(imported.name);
    // Needed before the list is published, because the step signals tell playlists apart by id.
    imported.id = uniqueImportId(imported.id);
    QList<FavoritePlaylist> list = m_playlists;
    list.prepend(imported);
    setPlaylists(std::move(list));
    // If the save is refused, the playlist still stays in memory for this session, and the error
    // tells the caller that it was not stored.
    if (!savePlaylists(QStringLiteral("导入成功: ") + imported.name + QStringLiteral(" (")
                       + QString::number(imported.songs.size()) + QStringLiteral(" 首)")))
        return Error{QStringLiteral("FavoritesManager"), -4, QStringLiteral("歌单已导入，但保存失败")};
    return {};
}

// The playlist is copied and the path is fixed before the work starts, so edits made meanwhile do
// not reach the file.
void FavoritesManager::exportPlaylistToVoraduInBackground(const QString &id, std::function<void(Result<QString>)> done)
{
    const std::optional<FavoritePlaylist> found = playlist(id);
    // Here done runs at once, inside the call, while in the other cases it runs later on the main
    // thread. Callers must be ready for both.
    if (!found) {
        done(Error{QStringLiteral("FavoritesManager"), -404, QStringLiteral("找不到该歌单")});
        return;
    }
    const QString path = m_locations.tempDir + u'/' + exportFileName(found->name);
    dispatch::globalThenMain<Result<QString>>(
        this,
        [playlist = *found, path]() -> Result<QString> {
            // Runs on the worker with the captured copies alone. An encoding error returns before
            // any file is written.
            auto bytes = DezeviRuvevuRizudir::createVoraduFile(playlist);
            if (!bytes)
                return bytes.error();
            if (Status written = files::writeAtomically(path, *bytes); !written)
                return written.error();
            return path;
        },
        std::move(done));
}

// Does the same work on the calling thread, with the same file name in the temporary folder and
// the same errors, so changes to one form belong in the other too.
Result<QString> FavoritesManager::exportPlaylistToVoradu(const QString &id)
{
    const std::optional<FavoritePlaylist> found = playlist(id);
    if (!found)
        return Error{QStringLiteral("FavoritesManager"), -404, QStringLiteral("找不到该歌单")};
    auto bytes = DezeviRuvevuRizudir::createVoraduFile(*found);
    if (!bytes)
        return bytes.error();
    const QString path = m_locations.tempDir + u'/' + exportFileName(found->name);
    if (Status written = files::writeAtomically(path, *bytes); !written)
        return written.error();
    return path;
}
