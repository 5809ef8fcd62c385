/*
 * Builds song rows from four kinds of record and serves them as a list model. Plain facts are
 * copied into the row, while the favourite, current, playing and downloaded roles are worked out
 * at each read from the attached stores and the cached player state. An index from song id to row
 * numbers lets a store's or the player's signal reach just the rows of its song. Every method here
 * that adds, removes or reorders rows, or changes a row's key, must therefore bring that index up
 * to date as well.
 */
#include "songlistmodel.h"

#include "miniplayerlogic.h"

#include "core/library/downloadedsong.h"
#include "core/library/downloadsstore.h"
#include "core/library/favoriterecords.h"
#include "core/library/favoritesstore.h"
#include "core/models/musicsource.h"
#include "core/models/records.h"
#include "core/player/playercontrol.h"
#include "core/player/track.h"

#include <cmath>

SongRow SongRow::from(const Song &song)
{
    SongRow row;
    // The key comes first because the badge below is read from its source.
    row.key = SongKey::of(song);
    row.id = song.id.toString(QUuid::WithoutBraces);
    row.title = song.name;
    row.artist = song.artist;
    row.album = song.album;
    row.coverUrl = song.coverURL.value_or(QString());
    row.sourceBadge = badgeFor(row.key.source);
    row.durationText = SongListModel::durationText(song.duration);
    return row;
}

SongRow SongRow::from(const Track &track)
{
    SongRow row;
    row.key = SongKey::of(track);
    row.id = track.id().toString(QUuid::WithoutBraces);
    row.title = track.name();
    row.artist = track.artist();
    // A track's album is taken from its raw info, unlike the plain field a Song has.
    row.album = track.albumFromRawInfo();
    row.coverUrl = track.coverUrl().value_or(QString());
    row.sourceBadge = badgeFor(row.key.source);
    row.durationText = SongListModel::durationText(track.duration());
    return row;
}

// Album and duration are not filled in here, so those roles read empty for a favourite.
SongRow SongRow::from(const FavoritedSong &song)
{
    SongRow row;
    row.key = SongKey::of(song);
    row.id = song.id;
    row.title = song.name;
    row.artist = song.artist;
    row.coverUrl = song.coverUrl.value_or(QString());
    row.sourceBadge = badgeFor(row.key.source);
    return row;
}

// Only the path is added to the common fields; a caller that shows the size, the second line or
// the lyrics mark has to set them itself.
SongRow SongRow::from(const DownloadedSong &song)
{
    SongRow row;
    row.key = SongKey::of(song);
    row.id = song.id;
    row.title = song.name;
    row.artist = song.artist;
    row.coverUrl = song.coverUrl.value_or(QString());
    row.sourceBadge = badgeFor(row.key.source);
    row.localPath = song.localPath;
    return row;
}

QString SongRow::badgeFor(const QString &sourceCode)
{
    if (const auto platform = musicsource::fromRawValue(sourceCode))
        return musicsource::displayName(*platform);
    return sourceCode;
}

SongListModel::SongListModel(QObject *parent) : KeyedListModel(parent) {}

// May be called again with other stores. The old connections go first, otherwise attaching the
// same object twice would handle each of its signals twice.
void SongListModel::attach(PlayerControl *player, FavoritesStore *favorites, DownloadsStore *downloads)
{
    for (QObject *old : {static_cast<QObject *>(m_player.data()), static_cast<QObject *>(m_favorites.data()),
                         static_cast<QObject *>(m_downloads.data())}) {
        // The members are QPointers, so a store destroyed in the meantime reads null here and is
        // skipped.
        if (old)
            disconnect(old, nullptr, this, nullptr);
    }
    m_player = player;
    m_favorites = favorites;
    m_downloads = downloads;
    // Key and playing state are kept as copies, so the handlers can compare old with new and still
    // know which rows lose their mark.
    m_currentKey = player ? player->currentSongKey() : SongKey();
    m_playing = player && player->isPlaying();
    if (player) {
        connect(player, &PlayerControl::currentSongKeyChanged, this, &SongListModel::onCurrentSongChanged);
        connect(player, &PlayerControl::isPlayingChanged, this, &SongListModel::onPlayingChanged);
    }
    if (favorites)
        connect(favorites, &FavoritesStore::favoriteChanged, this, [this](const SongKey &key, bool) {
            // The favourites answer by song id, so every row with that id follows.
            announce(m_rowsById.value(key.id), {IsFavoriteRole});
        });
    if (downloads)
        connect(downloads, &DownloadsStore::downloadStateChanged, this,
                [this](const SongKey &key) { announce(rowsFor(key), {IsDownloadedRole}); });
    // Rows already shown may read differently under the new stores, so the four live roles are
    // announced for the whole list.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                           {IsFavoriteRole, IsCurrentRole, IsPlayingRole, IsDownloadedRole});
}

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    // An index that is out of range, from another model or with a parent gives an empty value, so
    // the row lookup below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SongRow &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole: return row.title;
    case KeyRole: return row.key.toString();
    case IdRole: return row.id;
    case ArtistRole: return row.artist;
    case AlbumRole: return row.album;
    case SubtitleRole: return row.subtitle;
    case CoverUrlRole: return row.coverUrl;
    case SourceBadgeRole: return row.sourceBadge;
    case DurationTextRole: return row.durationText;
    case SizeTextRole: return row.sizeText;
    case LocalPathRole: return row.localPath;
    case HasLyricsRole: return row.hasLyrics;
    case IsSelectedRole: return row.selected;
    case IsFavoriteRole: return bool(m_favorites && m_favorites->isFavorited(row.key));
    case IsCurrentRole: return isCurrent(row);
    case IsPlayingRole: return m_playing && isCurrent(row);
    case IsDownloadedRole: return bool(m_downloads && m_downloads->isDownloaded(row.key));
    }
    return {};
}

QHash<int, QByteArray> SongListModel::roleNames() const
{
    return {
        {KeyRole, "songKey"},
        {IdRole, "songId"},
        {TitleRole, "title"},
        {ArtistRole, "artist"},
        {AlbumRole, "album"},
        {SubtitleRole, "subtitle"},
        {CoverUrlRole, "coverUrl"},
        {SourceBadgeRole, "sourceBadge"},
        {DurationTextRole, "durationText"},
        {SizeTextRole, "sizeText"},
        {LocalPathRole, "localPath"},
        {HasLyricsRole, "hasLyrics"},
        {IsSelectedRole, "isSelected"},
        {IsFavoriteRole, "isFavorite"},
        {IsCurrentRole, "isCurrent"},
        {IsPlayingRole, "isPlaying"},
        {IsDownloadedRole, "isDownloaded"},
    };
}

QString SongListModel::durationText(double seconds)
{
    // An unknown length (NaN, infinite, zero or negative) gives an empty text instead of a time.
    if (!std::isfinite(seconds) || seconds <= 0)
        return {};
    return miniplayer::formatMMSS(seconds);
}

// The index knows only song ids, so the full key is compared again to leave out a row with the
// same id but another key. The result ascends because the index lists do.
QList<int> SongListModel::rowsFor(const SongKey &key) const
{
    QList<int> found;
    for (int row : m_rowsById.value(key.id)) {
        if (m_rows.at(row).key == key)
            found.append(row);
    }
    return found;
}

QStringList SongListModel::identities(const QList<SongRow> &rows) const
{
    // The key, and for a song listed again its place among its copies.
    QHash<QString, int> seen;
    QStringList ids;
    ids.reserve(rows.size());
    for (const SongRow &row : rows) {
        const QString key = row.key.toString();
        // The count before this row: keys A, B, A give "A", "B", "A#1". Two rows with one identity
        // could not be told apart when syncing.
        const int copy = seen[key]++;
        ids.append(copy == 0 ? key : key + u'#' + QString::number(copy));
    }
    return ids;
}

QList<int> SongListModel::differingRoles(const SongRow &a, const SongRow &b) const
{
    QList<int> roles;
    // The four live roles are computed from the key, so a new key may change them although no
    // field of the row shows it.
    if (a.key != b.key)
        roles << KeyRole << IsFavoriteRole << IsCurrentRole << IsPlayingRole << IsDownloadedRole;
    if (a.id != b.id)
        roles << IdRole;
    if (a.title != b.title)
        roles << TitleRole;
    if (a.artist != b.artist)
        roles << ArtistRole;
    if (a.album != b.album)
        roles << AlbumRole;
    if (a.subtitle != b.subtitle)
        roles << SubtitleRole;
    if (a.coverUrl != b.coverUrl)
        roles << CoverUrlRole;
    if (a.sourceBadge != b.sourceBadge)
        roles << SourceBadgeRole;
    if (a.durationText != b.durationText)
        roles << DurationTextRole;
    if (a.sizeText != b.sizeText)
        roles << SizeTextRole;
    if (a.localPath != b.localPath)
        roles << LocalPathRole;
    if (a.hasLyrics != b.hasLyrics)
        roles << HasLyricsRole;
    if (a.selected != b.selected)
        roles << IsSelectedRole;
    return roles;
}

// Walks the rows from the top, which keeps each list of numbers ascending. An insertion, removal
// or move shifts the numbers of other rows, so everything is built again.
void SongListModel::rebuildIndex()
{
    m_rowsById.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowsById[m_rows.at(i).key.id].append(i);
}

void SongListModel::setRows(const QList<SongRow> &rows)
{
    // The rows now belong to the caller; with the flag left set, dropPlaceholders() would remove
    // real songs.
    m_placeholders = false;
    const int before = count();
    sync(rows);
    rebuildIndex();
    // Follows the size, not the content: three rows replaced by three others do not emit it.
    if (before != count())
        Q_EMIT countChanged();
}

void SongListModel::replaceRows(const QList<SongRow> &rows)
{
    m_placeholders = false;
    const int before = count();
    beginResetModel();
    m_rows = rows;
    // Rebuilt inside the reset, so a view that reads again at endResetModel() finds rows and index
    // in agreement.
    rebuildIndex();
    endResetModel();
    if (before != count())
        Q_EMIT countChanged();
}

// Counts the shown copies of each key and takes one off per given row; falling below zero means a
// new row. With A and B shown, the list A, A returns true at its second A, while B alone returns
// false. Order and missing rows play no part.
bool SongListModel::bringsNewRows(const QList<SongRow> &rows) const
{
    QHash<SongKey, int> shown;
    for (const SongRow &row : std::as_const(m_rows))
        ++shown[row.key];
    for (const SongRow &row : rows) {
        if (--shown[row.key] < 0)
            return true;
    }
    return false;
}

void SongListModel::appendRows(const QList<SongRow> &rows)
{
    m_placeholders = false;
    // Qt needs a last row that is not before the first, and an empty page would give count() - 1.
    if (rows.isEmpty())
        return;
    // Both ends are inclusive: three rows added to five are announced as 5 to 7.
    beginInsertRows({}, count(), count() + int(rows.size()) - 1);
    for (const SongRow &row : rows) {
        // Appending shifts no existing row, so the index is extended instead of rebuilt. The size
        // is read before the append, when it equals the new row's number.
        m_rowsById[row.key.id].append(int(m_rows.size()));
        m_rows.append(row);
    }
    endInsertRows();
    Q_EMIT countChanged();
}

void SongListModel::insertRow(int index, const SongRow &row)
{
    m_placeholders = false;
    // A place outside the list is moved to the nearest end: -1 becomes 0, and count() or more
    // appends.
    index = qBound(0, index, count());
    beginInsertRows({}, index, index);
    m_rows.insert(index, row);
    rebuildIndex();
    endInsertRows();
    Q_EMIT countChanged();
}

void SongListModel::removeRowAt(int index)
{
    m_placeholders = false;
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    rebuildIndex();
    endRemoveRows();
    Q_EMIT countChanged();
}

void SongListModel::moveRow(int from, int to)
{
    // A move onto itself must stop here: beginMoveRows() refuses it, and endMoveRows() may not
    // follow a refused begin.
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // Qt names the destination as the row the moved one goes before, in the old numbering.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // QList takes the final index, unlike Qt's model call: moving row 1 to 3 is announced with
    // destination 4 but done here with 3.
    m_rows.move(from, to);
    rebuildIndex();
    endMoveRows();
}

void SongListModel::updateRow(int index, const SongRow &row)
{
    if (index < 0 || index >= count())
        return;
    const SongRow old = std::exchange(m_rows[index], row);
    // The row keeps its number, so the index is stale only when the key differs. It is mended
    // before the signal, as a listener may look rows up.
    if (old.key != row.key)
        rebuildIndex();
    const QList<int> roles = differingRoles(old, row);
    if (!roles.isEmpty())
        Q_EMIT dataChanged(this->index(index), this->index(index), roles);
}

void SongListModel::setSelected(int index, bool selected)
{
    if (index < 0 || index >= count() || m_rows.at(index).selected == selected)
        return;
    m_rows[index].selected = selected;
    Q_EMIT dataChanged(this->index(index), this->index(index), {IsSelectedRole});
}

void SongListModel::clear()
{
    m_placeholders = false;
    setRows({});
}

void SongListModel::showPlaceholders(int rows)
{
    if (rows <= 0 || count() > 0)
        return;
    QList<SongRow> blank;
    for (int i = 0; i < rows; ++i) {
        SongRow row;
        // No key: no store knows it, and no address is asked for.
        row.id = QStringLiteral("placeholder:%1").arg(i);
        row.title = QStringLiteral("歌曲 %1").arg(i + 1);
        row.artist = QStringLiteral("歌手");
        row.subtitle = QStringLiteral("歌手 · 专辑");
        row.sourceBadge = QStringLiteral("音乐");
        blank.append(row);
    }
    appendRows(blank);
    // Set last, because appendRows() clears the flag.
    m_placeholders = true;
}

void SongListModel::dropPlaceholders()
{
    // The flag is set only with at least one row in place, and every method that adds or removes
    // rows clears it, so the range removed below is never empty.
    if (!m_placeholders)
        return;
    m_placeholders = false;
    // Removed, not reset: a view gives the rows back for reuse.
    beginRemoveRows({}, 0, count() - 1);
    m_rows.clear();
    rebuildIndex();
    endRemoveRows();
    Q_EMIT countChanged();
}

// One signal per row, since the copies of a song may lie apart and a single range would also touch
// the rows between them.
void SongListModel::announce(const QList<int> &rows, const QList<int> &roles)
{
    for (int row : rows)
        Q_EMIT dataChanged(index(row), index(row), roles);
}

void SongListModel::onCurrentSongChanged()
{
    // The new key is stored before any row is announced, because data() compares with it when the
    // view reads again.
    const SongKey old = std::exchange(m_currentKey, m_player ? m_player->currentSongKey() : SongKey());
    if (old == m_currentKey)
        return;
    // isPlaying follows the current mark only while the player plays.
    const QList<int> roles = m_playing ? QList<int>{IsCurrentRole, IsPlayingRole} : QList<int>{IsCurrentRole};
    // The old song's rows must be announced too, or they would keep showing the mark.
    if (old.isValid())
        announce(rowsFor(old), roles);
    if (m_currentKey.isValid())
        announce(rowsFor(m_currentKey), roles);
}

void SongListModel::onPlayingChanged()
{
    const bool playing = m_player && m_player->isPlaying();
    if (playing == m_playing)
        return;
    m_playing = playing;
    // No other row can read as playing, so only the current song's rows are announced.
    if (m_currentKey.isValid())
        announce(rowsFor(m_currentKey), {IsPlayingRole});
}
