/*
 * Shows one playlist of the favourites store and passes the user's actions on to that store.
 * Changes come back through playlistsChanged: refresh() reads the playlist again, rebuilds the
 * song rows and signals the texts and buttons derived from them. The selection lives here as a set
 * of song ids, so it outlasts a rebuild, and the rows carry a copy of it as a flag. Batch actions
 * hand that set to the store first and only then clear it and leave edit mode. Dragging goes
 * through m_drag, which starts only in sort mode.
 */
#include "favoriteplaylistdetailviewmodel.h"

#include "appservices.h"
#include "shellnavigation.h"
#include "core/library/favoritesstore.h"
#include "core/player/playercontrol.h"

namespace {
// The playlist with this id cannot be deleted from the screen; PlaylistRow::from() compares with
// the same text for its default flag.
const QString kDefaultPlaylistId = QStringLiteral("liked");
}

FavoritePlaylistDetailViewModel::FavoritePlaylistDetailViewModel(QObject *parent)
    : FavoritePlaylistDetailViewModel(AppServices::instance().favorites, AppServices::instance().player,
                                      AppServices::instance().navigation, parent)
{
}

FavoritePlaylistDetailViewModel::FavoritePlaylistDetailViewModel(FavoritesStore *favorites, PlayerControl *player,
                                                                 ShellNavigation *navigation, QObject *parent)
    : QObject(parent), m_favorites(favorites), m_player(player), m_navigation(navigation),
      m_drag(favorites,
             [this](const QString &dragged, const QString &target) {
                 // The playlist id is read at each move, not when the drag starts, so a move
                 // applies to the playlist shown at that moment.
                 m_favorites->moveSongInPlaylist(m_playlistId, dragged, target);
             },
             [this] { Q_EMIT draggingSongIdChanged(); })
{
    // qFatal() ends the program here, which is why the methods below use m_favorites without a
    // null check. The navigation may be null and is tested before each use.
    if (!favorites)
        qFatal("FavoritePlaylistDetailViewModel: the app's services hold no favourites store");
    // Direct connections run in the order they were made, so the rows are refreshed before the
    // move targets are announced.
    connect(favorites, &FavoritesStore::playlistsChanged, this, &FavoritePlaylistDetailViewModel::refresh);
    connect(favorites, &FavoritesStore::playlistsChanged, this, &FavoritePlaylistDetailViewModel::moveTargetsChanged);
    m_songs.attach(player, favorites, nullptr);
}

FavoritePlaylistDetailViewModel::~FavoritePlaylistDetailViewModel()
{
    // Closing the screen in mid-drag must still release the store's held saves. Doing it in the
    // destructor's body also means the drag's callback runs while this object's members still
    // exist.
    m_drag.end();
}

void FavoritePlaylistDetailViewModel::setPlaylistId(const QString &id)
{
    if (m_playlistId == id)
        return;
    // The id must be set before refresh(), which looks the playlist up by it.
    m_playlistId = id;
    refresh();
    Q_EMIT playlistChanged();
    Q_EMIT headerChanged();
    Q_EMIT moveTargetsChanged();
}

void FavoritePlaylistDetailViewModel::refresh()
{
    // An unknown id is no error: it leaves no rows, an empty name and m_exists false, which
    // content() reports as NotFound.
    const std::optional<FavoritePlaylist> playlist = m_favorites->playlist(m_playlistId);
    QList<SongRow> rows;
    if (playlist) {
        rows.reserve(playlist->songs.size());
        for (const FavoritedSong &song : playlist->songs) {
            SongRow row = SongRow::from(song);
            row.coverUrl = favoritesCoverAddress(song.coverUrl);
            // New rows start from the store's data, which knows nothing of the selection, so the
            // flag is restored from m_selected.
            row.selected = m_selected.contains(row.id);
            rows.append(std::move(row));
        }
    }
    m_exists = playlist.has_value();
    m_name = playlist ? playlist->name : QString();
    // The rows must be in place before the signals below, because songCount() and what derives
    // from it read them from the model.
    m_songs.setRows(rows);
    Q_EMIT playlistChanged();
    // The sort and select buttons depend on the playlist's existence and song count, yet they
    // notify through headerChanged, so playlistChanged alone would leave them stale.
    Q_EMIT headerChanged();
}

std::optional<FavoritedSong> FavoritePlaylistDetailViewModel::songById(const QString &songId) const
{
    // Searches the store's playlist, not the rows, and returns a copy. The result is empty when
    // either the playlist or the song is gone.
    if (const std::optional<FavoritePlaylist> playlist = m_favorites->playlist(m_playlistId)) {
        for (const FavoritedSong &song : playlist->songs) {
            if (song.id == songId)
                return song;
        }
    }
    return std::nullopt;
}

// ---- Derived texts ----

QString FavoritePlaylistDetailViewModel::title() const
{
    return m_exists ? m_name : QStringLiteral("歌单");
}

QString FavoritePlaylistDetailViewModel::countText() const
{
    return QString::number(songCount()) + QStringLiteral(" 首歌曲");
}

FavoritePlaylistDetailViewModel::Content FavoritePlaylistDetailViewModel::content() const
{
    // Tested first, because a missing playlist also has zero rows and would otherwise pass for an
    // empty one.
    if (!m_exists)
        return Content::NotFound;
    return songCount() == 0 ? Content::Empty : Content::Songs;
}

bool FavoritePlaylistDetailViewModel::canDeletePlaylist() const
{
    // Looks at the id alone, so the answer does not depend on whether the playlist exists.
    return m_playlistId != kDefaultPlaylistId;
}

QString FavoritePlaylistDetailViewModel::selectionTitle() const
{
    return QStringLiteral("已选 ") + QString::number(selectedCount()) + QStringLiteral(" 项");
}

QString FavoritePlaylistDetailViewModel::selectAllLabel() const
{
    // Counts only, as the select-all action compares them.
    return selectedCount() == songCount() && songCount() > 0 ? QStringLiteral("取消全选") : QStringLiteral("全选");
}

QString FavoritePlaylistDetailViewModel::moveLabel() const
{
    return QStringLiteral("移动(") + QString::number(selectedCount()) + u')';
}

QString FavoritePlaylistDetailViewModel::deleteSelectedLabel() const
{
    return QStringLiteral("删除(") + QString::number(selectedCount()) + u')';
}

QString FavoritePlaylistDetailViewModel::sortLabel() const
{
    return m_sorting ? QStringLiteral("完成排序") : QStringLiteral("排序");
}

QString FavoritePlaylistDetailViewModel::batchDeleteMessage() const
{
    return QStringLiteral("确定要删除选中的 ") + QString::number(selectedCount()) + QStringLiteral(" 首歌曲吗？");
}

QString FavoritePlaylistDetailViewModel::moveMessage() const
{
    if (m_selected.isEmpty())
        return QStringLiteral("未选择歌曲");
    return QStringLiteral("已选择 ") + QString::number(selectedCount()) + QStringLiteral(" 首歌曲");
}

QVariantList FavoritePlaylistDetailViewModel::moveTargets() const
{
    QVariantList targets;
    for (const FavoritePlaylist &p : m_favorites->playlists()) {
        // The playlist on screen is left out, so songs cannot be moved to where they already are.
        if (p.id == m_playlistId)
            continue;
        QVariantMap target;
        target.insert(QStringLiteral("playlistId"), p.id);
        // The explicit QString gives QVariant a finished string even where + yields a
        // QStringBuilder expression.
        target.insert(QStringLiteral("title"), QString(QStringLiteral("移动到「") + p.name + QStringLiteral("」")));
        target.insert(QStringLiteral("count"), int(p.songs.size()));
        targets.append(target);
    }
    return targets;
}

// ---- Actions ----

void FavoritePlaylistDetailViewModel::playAll()
{
    m_favorites->playPlaylist(m_playlistId);
    if (m_navigation)
        m_navigation->openFullPlayer();
}

void FavoritePlaylistDetailViewModel::tapRow(const QString &songId)
{
    // Sorting is tested before editing, so it wins if both modes are on.
    if (m_sorting)
        return;
    if (m_editing) {
        const int row = m_songs.indexOf(songId);
        if (m_selected.contains(songId))
            m_selected.remove(songId);
        else
            m_selected.insert(songId);
        // Asks the set again after the toggle, so the row gets the new state: an id just removed
        // gives false. Only this row's flag is set; the list is not rebuilt.
        m_songs.setSelected(row, m_selected.contains(songId));
        Q_EMIT headerChanged();
        return;
    }
    const std::optional<FavoritedSong> song = songById(songId);
    // A song that has left the playlist since the tap plays nothing and does not open the player.
    if (!song)
        return;
    m_favorites->playSong(*song, m_playlistId);
    if (m_navigation)
        m_navigation->openFullPlayer();
}

void FavoritePlaylistDetailViewModel::removeSong(const QString &songId)
{
    // From this playlist: the same song may also stand in a playlist further up the list.
    m_favorites->removeFavorite(songId, m_playlistId);
}

void FavoritePlaylistDetailViewModel::rowShown(const QString &songId)
{
    // Covers are asked for as rows appear, not for the whole playlist at once, and the song is
    // looked up afresh because the row does not hold the store's record.
    if (const std::optional<FavoritedSong> song = songById(songId))
        m_favorites->resolveCoverIfNeeded(*song, m_playlistId);
}

void FavoritePlaylistDetailViewModel::toggleSorting()
{
    m_sorting = !m_sorting;
    // Leaving sort mode in mid-drag ends the drag too; otherwise the store's saves would stay
    // held.
    if (!m_sorting)
        m_drag.end();
    Q_EMIT headerChanged();
}

void FavoritePlaylistDetailViewModel::setEditing(bool editing)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    Q_EMIT headerChanged();
}

void FavoritePlaylistDetailViewModel::startEditing()
{
    setEditing(true);
}

void FavoritePlaylistDetailViewModel::cancelEditing()
{
    // Signals by itself when the mode changes, since clearSelection() stays silent if nothing was
    // selected.
    setEditing(false);
    clearSelection();
}

void FavoritePlaylistDetailViewModel::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    // Clearing the set does not reach the flags copied into the rows, so each row is reset as
    // well.
    for (int i = 0; i < m_songs.rowCount(); ++i)
        m_songs.setSelected(i, false);
    Q_EMIT headerChanged();
}

void FavoritePlaylistDetailViewModel::selectAll()
{
    if (!m_exists)
        return;
    // Only counts are compared: with 3 songs, 3 selected ids clear the selection, while 0 to 2
    // select everything. In an empty playlist 0 equals 0 and clearSelection() returns at once.
    if (selectedCount() == songCount()) {
        clearSelection();
        return;
    }
    // Filling the set from nothing drops ids that are no longer among the rows, so the count
    // matches the list afterwards.
    m_selected.clear();
    for (int i = 0; i < m_songs.rowCount(); ++i) {
        m_selected.insert(m_songs.row(i).id);
        m_songs.setSelected(i, true);
    }
    Q_EMIT headerChanged();
}

void FavoritePlaylistDetailViewModel::requestDeletePlaylist()
{
    m_showDelete = true;
    Q_EMIT dialogsChanged();
}

void FavoritePlaylistDetailViewModel::confirmDeletePlaylist()
{
    m_favorites->deletePlaylist(m_playlistId);
    m_showDelete = false;
    Q_EMIT dialogsChanged();
    // Comes last, so the dialog is already closed when the screen is told to leave.
    Q_EMIT dismissRequested();
}

void FavoritePlaylistDetailViewModel::cancelDeletePlaylist()
{
    m_showDelete = false;
    Q_EMIT dialogsChanged();
}

void FavoritePlaylistDetailViewModel::requestBatchDelete()
{
    m_showBatchDelete = true;
    Q_EMIT dialogsChanged();
}

void FavoritePlaylistDetailViewModel::confirmBatchDelete()
{
    // The store needs the ids before clearSelection() empties the set.
    m_favorites->removeSongs(m_selected, m_playlistId);
    clearSelection();
    setEditing(false);
    m_showBatchDelete = false;
    Q_EMIT dialogsChanged();
}

void FavoritePlaylistDetailViewModel::cancelBatchDelete()
{
    // Only the dialog closes; the selection and edit mode stay for another action.
    m_showBatchDelete = false;
    Q_EMIT dialogsChanged();
}

void FavoritePlaylistDetailViewModel::requestMove()
{
    m_showMove = true;
    // Has the target list read again before the dialog that shows it opens.
    Q_EMIT moveTargetsChanged();
    Q_EMIT dialogsChanged();
}

void FavoritePlaylistDetailViewModel::moveTo(const QString &targetPlaylistId)
{
    // As in the batch delete, the ids must be passed on before the selection is cleared.
    m_favorites->moveSongs(m_selected, m_playlistId, targetPlaylistId);
    clearSelection();
    setEditing(false);
    m_showMove = false;
    Q_EMIT dialogsChanged();
}

void FavoritePlaylistDetailViewModel::cancelMove()
{
    m_showMove = false;
    Q_EMIT dialogsChanged();
}

// ---- Dragging ----

void FavoritePlaylistDetailViewModel::dragStarted(const QString &songId)
{
    // Outside sort mode a drag carries nothing and leaves the state alone.
    if (!m_sorting)
        return;
    m_drag.start(songId);
}

void FavoritePlaylistDetailViewModel::dragEntered(const QString &targetSongId)
{
    // Needs no test for sort mode: with no drag started the dragged id is empty and enter()
    // ignores the call.
    m_drag.enter(targetSongId);
}

void FavoritePlaylistDetailViewModel::dropped()
{
    m_drag.end();
}

void FavoritePlaylistDetailViewModel::dragEnded()
{
    // May follow dropped() for the same drag; the second end() then finds nothing to release and
    // signals nothing.
    m_drag.end();
}
