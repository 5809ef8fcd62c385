/*
 * Feeds the favourites screen from the store: store signals trigger a rebuild of the row lists,
 * and user actions go back to the store, whose next signal brings the result into view. Import and
 * export form a small state machine out of m_sheet, m_exportPath and m_busy, which their entry
 * points check before doing anything. Slow file work runs with m_busy set, and its callback clears
 * the flag before it settles the sheet or raises an alert. The starreddestination functions at the
 * top are stateless and turn a stored entry into the record that openStarred returns.
 */
#include "favoritesviewmodel.h"

#include "appservices.h"
#include "fileshare.h"
#include "core/library/favoritesfileimporter.h"
#include "core/library/favoritesstore.h"
#include "core/models/ranklistitem.h"
#include "core/models/musicsource.h"
#include "platform/dispatch/dispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <limits>

// ---- Starred destinations ----

namespace starreddestination {

// Complements playlistFor: for a known source exactly one of the two yields a value, and for an
// unknown source neither does.
std::optional<RankListItem> rankListFor(const StarredPlaylist &entry)
{
    const std::optional<MusicSource> source = musicsource::fromRawValue(entry.source);
    if (!source || entry.type != QStringLiteral("leaderboard"))
        return std::nullopt;
    RankListItem item;
    item.id = RankListItem::makeId(*source, entry.sourcePlaylistId);
    item.name = entry.title;
    item.boardId = entry.sourcePlaylistId;
    item.source = *source;
    item.coverURL = entry.coverUrl;
    return item;
}

// Any type other than "leaderboard" counts as a playlist here, so an unfamiliar type still opens
// as one when its source is known.
std::optional<Playlist> playlistFor(const StarredPlaylist &entry)
{
    const std::optional<MusicSource> source = musicsource::fromRawValue(entry.source);
    if (!source || entry.type == QStringLiteral("leaderboard"))
        return std::nullopt;
    Playlist playlist;
    playlist.sourceId = entry.sourcePlaylistId;
    playlist.title = entry.title;
    playlist.coverURL = entry.coverUrl.value_or(QString());
    playlist.playCount = QString();
    playlist.description = std::nullopt;
    playlist.author = entry.author.value_or(QStringLiteral("未知"));
    // The stored total is 64-bit and the playlist's is an int, so it is clamped before the cast:
    // -1 becomes 0 and 3000000000 becomes 2147483647 rather than wrapping round.
    playlist.total = int(std::clamp<qint64>(entry.total, 0, std::numeric_limits<int>::max()));
    playlist.source = *source;
    return playlist;
}

// Flattens whichever of the two conversions succeeds into plain fields. When both fail, no branch
// runs and kind keeps its default "unavailable", which openStarred tests for.
StarredDestination of(const StarredPlaylist &entry)
{
    StarredDestination d;
    if (auto board = rankListFor(entry)) {
        d.kind = QStringLiteral("rankList");
        d.id = board->id;
        d.name = board->name;
        d.boardId = board->boardId;
        d.source = musicsource::rawValue(board->source);
        d.coverURL = board->coverURL.value_or(QString());
    } else if (auto playlist = playlistFor(entry)) {
        d.kind = QStringLiteral("playlist");
        // playlistFor never sets this id, so it comes from Playlist itself and not from the
        // starred entry; sourceId is what identifies the list on its platform.
        d.id = playlist->id.toString(QUuid::WithoutBraces);
        d.sourceId = playlist->sourceId;
        d.title = playlist->title;
        d.coverURL = playlist->coverURL;
        d.playCount = playlist->playCount;
        d.author = playlist->author;
        d.total = playlist->total;
        d.source = musicsource::rawValue(playlist->source);
    }
    return d;
}

} // namespace starreddestination

// ---- View model ----

FavoritesViewModel::FavoritesViewModel(QObject *parent)
    : FavoritesViewModel(AppServices::instance().favorites, parent)
{
}

// The drag helper gets two callbacks: one forwards a move to the store, the other announces a
// change of the dragged id. Both capture this, so the helper must not call them once the view
// model is gone.
FavoritesViewModel::FavoritesViewModel(FavoritesStore *favorites, QObject *parent)
    : QObject(parent), m_favorites(favorites),
      m_drag(favorites,
             [this](const QString &dragged, const QString &target) { m_favorites->movePlaylist(dragged, target); },
             [this] { Q_EMIT draggingPlaylistIdChanged(); })
{
    // qFatal ends the program, so the rest of the class can use m_favorites without testing it.
    if (!favorites)
        qFatal("FavoritesViewModel: the app's services hold no favourites store");
    connect(favorites, &FavoritesStore::playlistsChanged, this, &FavoritesViewModel::refreshPlaylists);
    connect(favorites, &FavoritesStore::starredPlaylistsChanged, this, &FavoritesViewModel::refreshStarred);
    // Both lists come from the store already sorted, so a new sort option reorders both. The index
    // is announced last, when the rows already stand in the new order.
    connect(favorites, &FavoritesStore::sortOptionChanged, this, [this] {
        refreshPlaylists();
        refreshStarred();
        Q_EMIT sortIndexChanged();
    });
    // The store's signals report later changes only, so the first fill is done by hand.
    refreshPlaylists();
    refreshStarred();
}

// The drag is ended in the destructor's body, while the store pointer and the members its
// callbacks reach still exist. An export copy whose picker was never answered is then deleted.
FavoritesViewModel::~FavoritesViewModel()
{
    m_drag.end();
    removeExportFile();
}

// Builds the whole list anew and leaves it to sync() to find the differences, so a single renamed
// playlist reaches the view as one changed row.
void FavoritesViewModel::refreshPlaylists()
{
    QList<PlaylistRow> rows;
    const QList<FavoritePlaylist> sorted = m_favorites->sortedPlaylists();
    rows.reserve(sorted.size());
    for (const FavoritePlaylist &p : sorted)
        rows.append(PlaylistRow::from(p));
    m_playlists.sync(rows);
}

void FavoritesViewModel::refreshStarred()
{
    QList<StarredRow> rows;
    const QList<StarredPlaylist> sorted = m_favorites->sortedStarredPlaylists();
    rows.reserve(sorted.size());
    for (const StarredPlaylist &s : sorted)
        rows.append(StarredRow::from(s));
    m_starred.sync(rows);
    // The signal is sent only when the list turns from empty to filled or back, not for each added
    // entry. The model is synced first, so a view reacting to it finds the rows in place.
    if (m_hadStarred != hasStarred()) {
        m_hadStarred = hasStarred();
        Q_EMIT hasStarredChanged();
    }
}

bool FavoritesViewModel::hasStarred() const
{
    return !m_favorites->starredPlaylists().isEmpty();
}

QStringList FavoritesViewModel::sortLabels() const
{
    QStringList labels;
    for (PlaylistSortOption option : playlistsort::allCases())
        labels.append(playlistsort::rawValue(option));
    return labels;
}

// Gives the option's position in allCases(), the same order sortLabels() uses, or -1 if the
// current option is not among them.
int FavoritesViewModel::sortIndex() const
{
    return int(playlistsort::allCases().indexOf(m_favorites->sortOption()));
}

// An index outside the list is ignored. sortIndex is not announced here: that follows from the
// store's sortOptionChanged.
void FavoritesViewModel::chooseSort(int index)
{
    const QList<PlaylistSortOption> &cases = playlistsort::allCases();
    if (index >= 0 && index < cases.size())
        m_favorites->setSortOption(cases.at(index));
}

// ---- Sheets ----

QString FavoritesViewModel::activeSheetId() const
{
    switch (m_sheet) {
    case Sheet::None: return {};
    case Sheet::ImportPlaylists: return QStringLiteral("importPlaylists");
    // The path is part of the id, so exports to two different files count as two different sheets.
    case Sheet::ExportPlaylists: return QStringLiteral("exportPlaylists-") + m_exportPath;
    }
    return {};
}

QUrl FavoritesViewModel::exportSuggestedUrl() const
{
    if (m_sheet != Sheet::ExportPlaylists)
        return {};
    return FileShare::suggestedSaveUrl(FileShare::Folder::Documents, QFileInfo(m_exportPath).fileName());
}

// Sheet and path change together under one signal, since four properties depend on them. Leaving
// out the path clears it, so code that still needs the file must use m_exportPath before calling
// this.
void FavoritesViewModel::setSheet(Sheet sheet, const QString &exportPath)
{
    if (m_sheet == sheet && m_exportPath == exportPath)
        return;
    m_sheet = sheet;
    m_exportPath = exportPath;
    Q_EMIT activeSheetChanged();
}

void FavoritesViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT isBusyChanged();
}

void FavoritesViewModel::showAlert(const QString &message)
{
    // A fresh id every time: the same failure twice is two alerts.
    m_alertId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_alertMessage = message;
    Q_EMIT errorAlertChanged();
}

// A non-empty id is what marks an alert as showing, so clearing it hides the alert, and a second
// dismissal sends no signal.
void FavoritesViewModel::dismissErrorAlert()
{
    if (m_alertId.isEmpty())
        return;
    m_alertId.clear();
    m_alertMessage.clear();
    Q_EMIT errorAlertChanged();
}

// ---- Import ----

void FavoritesViewModel::beginImport()
{
    if (m_sheet != Sheet::None || m_busy)
        return;
    setSheet(Sheet::ImportPlaylists);
}

void FavoritesViewModel::importPicked(const QUrl &url)
{
    if (m_sheet != Sheet::ImportPlaylists || m_busy)
        return;
    // The importer takes a file path, so a URL that is not local ends the import with an alert
    // before the busy flag is set.
    if (!url.isLocalFile()) {
        handleImportReadFailure(QStringLiteral("读取文件失败"));
        return;
    }
    setBusy(true);
    QPointer<FavoritesViewModel> self(this);
    favoritesfileimporter::read(
        url.toLocalFile(), this,
        [self](const QString &path, const QByteArray &bytes) {
            // The read's busy phase ends here because handlePickedFile starts its own for the
            // import, or closes the sheet at once when the file type is wrong.
            self->setBusy(false);
            self->handlePickedFile(path, bytes);
        },
        [self](const QString &message) {
            self->setBusy(false);
            self->handleImportReadFailure(message);
        });
}

void FavoritesViewModel::handlePickedFile(const QString &path, const QByteArray &bytes)
{
    m_favorites->notify(QStringLiteral("正在导入..."));
    // Lower-casing lets "List.LXMC" through as well; the check looks at the name only, not at the
    // bytes.
    const QString name = QFileInfo(path).fileName().toLower();
    if (!name.endsWith(QStringLiteral(".lxmc"))) {
        showAlert(QStringLiteral("仅支持导入洛雪歌单 (.lxmc)"));
        setSheet(Sheet::None);
        return;
    }
    // A large list is read off the main thread; the sheet stays until it is in.
    setBusy(true);
    QPointer<FavoritesViewModel> self(this);
    // The callback belongs to the store, which can outlive this screen, so the guarded pointer is
    // tested before use. The sheet closes on success and failure alike; a failure also leaves an
    // alert.
    m_favorites->importVoraduPlaylistInBackground(bytes, [self](Status imported) {
        if (!self)
            return;
        self->setBusy(false);
        if (!imported)
            self->showAlert(imported.error().message);
        self->setSheet(Sheet::None);
    });
}

void FavoritesViewModel::handleImportReadFailure(const QString &message)
{
    showAlert(message);
    setSheet(Sheet::None);
}

// A cancel during a read or import is ignored: the sheet is then closed by that work's own
// callback.
void FavoritesViewModel::cancelImport()
{
    if (m_sheet == Sheet::ImportPlaylists && !m_busy)
        setSheet(Sheet::None);
}

// ---- Create and rename ----

void FavoritesViewModel::setNewPlaylistName(const QString &name)
{
    if (m_newName == name)
        return;
    m_newName = name;
    Q_EMIT newPlaylistNameChanged();
}

// The name is emptied before the dialog is announced, so text left from an earlier dialog does not
// reappear.
void FavoritesViewModel::beginCreate()
{
    setNewPlaylistName(QString());
    m_showCreate = true;
    Q_EMIT createDialogChanged();
}

// The name goes to the store as typed. cancelCreate() is reused only to close the dialog; it does
// not undo the creation.
void FavoritesViewModel::confirmCreate()
{
    m_favorites->createPlaylist(m_newName);
    cancelCreate();
}

void FavoritesViewModel::cancelCreate()
{
    if (!m_showCreate)
        return;
    m_showCreate = false;
    Q_EMIT createDialogChanged();
}

void FavoritesViewModel::setRenameText(const QString &text)
{
    if (m_renameText == text)
        return;
    m_renameText = text;
    Q_EMIT renameTextChanged();
}

// An id the store does not know opens nothing. The current name is filled in before the dialog is
// announced, so the field starts with it.
void FavoritesViewModel::beginRename(const QString &playlistId)
{
    const std::optional<FavoritePlaylist> playlist = m_favorites->playlist(playlistId);
    if (!playlist)
        return;
    m_renamingId = playlistId;
    setRenameText(playlist->name);
    m_showRename = true;
    Q_EMIT renameDialogChanged();
}

// The id is cleared after use, so a second confirm without a new beginRename renames nothing.
void FavoritesViewModel::confirmRename()
{
    if (!m_renamingId.isEmpty())
        m_favorites->renamePlaylist(m_renamingId, m_renameText);
    m_showRename = false;
    m_renamingId.clear();
    Q_EMIT renameDialogChanged();
}

void FavoritesViewModel::cancelRename()
{
    if (!m_showRename)
        return;
    m_showRename = false;
    Q_EMIT renameDialogChanged();
}

// ---- Export ----

void FavoritesViewModel::exportPlaylist(const QString &playlistId)
{
    if (m_sheet != Sheet::None || m_busy)
        return;
    // The file is written on the pool; the sheet opens once it is there.
    setBusy(true);
    QPointer<FavoritesViewModel> self(this);
    // The sheet is opened only on success, with the written file's path; after a failure no sheet
    // is open and another export can start at once.
    m_favorites->exportPlaylistToVoraduInBackground(playlistId, [self](Result<QString> written) {
        if (!self)
            return;
        self->setBusy(false);
        if (!written) {
            self->showAlert(written.error().message);
            return;
        }
        self->setSheet(Sheet::ExportPlaylists, *written);
    });
}

void FavoritesViewModel::exportSaveTo(const QUrl &destination, const QUrl &folder)
{
    if (m_sheet != Sheet::ExportPlaylists || m_busy)
        return;
    // Copied because the worker must not read members from another thread, and because
    // m_exportPath is cleared on success.
    const QString source = m_exportPath;
    QString target = FileShare::pickedPath(destination, folder, QFileInfo(source).fileName());
    if (!target.isEmpty())
        target = FileShare::withSourceExtension(target, source);
    if (target.isEmpty()) {
        showAlert(QStringLiteral("导出失败：无法写入所选位置"));
        Q_EMIT exportFinished(false);
        return;
    }
    setBusy(true);
    dispatch::globalThenMain<QString>(
        this,
        [source, target]() -> QString {
            if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
                return {};
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly))
                return QStringLiteral("导出的临时文件已不存在，请重新导出");
            const QByteArray bytes = in.readAll();
            // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
            // failed or short write leaves a file already at the target as it was.
            QSaveFile out(target);
            if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush() && out.commit())
                return {};
            out.cancelWriting();
            return FileShare::writeFailureReason(target, bytes.size());
        },
        [this, source](const QString &failure) {
            setBusy(false);
            if (failure.isEmpty()) {
                QFile::remove(source);
                m_exportPath.clear();
                setSheet(Sheet::None);
                m_favorites->notify(QStringLiteral("已导出歌单文件"));
            } else {
                // The copy stays: the picker is offered again for another place.
                showAlert(QStringLiteral("导出失败：") + failure);
            }
            // Sent last, when busy flag, sheet and alert are settled, so a listener can reopen the
            // picker straight away.
            Q_EMIT exportFinished(failure.isEmpty());
        });
}

// The file must be removed first, since setSheet() then clears the path that names it.
void FavoritesViewModel::exportCancelled()
{
    if (m_sheet != Sheet::ExportPlaylists || m_busy)
        return;
    removeExportFile();
    setSheet(Sheet::None);
}

// Does nothing while busy, because a running save may still be reading the file.
void FavoritesViewModel::removeExportFile()
{
    if (!m_exportPath.isEmpty() && !m_busy)
        QFile::remove(m_exportPath);
}

// ---- Rows ----

void FavoritesViewModel::deletePlaylist(const QString &playlistId)
{
    m_favorites->deletePlaylist(playlistId);
}

// An id that matches no entry returns the default "unavailable" record without a toast; the toast
// is for an entry that exists but has an unknown source.
StarredDestination FavoritesViewModel::openStarred(const QString &starredId)
{
    for (const StarredPlaylist &entry : m_favorites->starredPlaylists()) {
        if (entry.id != starredId)
            continue;
        StarredDestination destination = starreddestination::of(entry);
        if (destination.kind == QStringLiteral("unavailable"))
            m_favorites->notify(QStringLiteral("无法打开：不支持的音乐平台"));
        return destination;
    }
    return {};
}

// ---- Dragging ----

void FavoritesViewModel::dragStarted(const QString &playlistId)
{
    m_drag.start(playlistId);
}

void FavoritesViewModel::dragEntered(const QString &targetPlaylistId)
{
    m_drag.enter(targetPlaylistId);
}

void FavoritesViewModel::dropped()
{
    m_drag.end();
}

// A drag can report both a drop and its end, and the destructor ends it unconditionally, so
// m_drag.end() has to accept a call when no drag is running.
void FavoritesViewModel::dragEnded()
{
    m_drag.end();
}
