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
    const SongKey key = SongKey::of(song);
    return {key, song.name, song.artist, song.album, song.coverURL.value_or(QString()), badgeFor(key.source),
            song.duration};
}

SongRow SongRow::from(const Track &track)
{
    const SongKey key = SongKey::of(track);
    return {key,
            track.name(),
            track.artist(),
            track.albumFromRawInfo(),
            track.coverUrl().value_or(QString()),
            badgeFor(key.source),
            track.duration()};
}

SongRow SongRow::from(const FavoritedSong &song)
{
    const SongKey key = SongKey::of(song);
    return {key, song.name, song.artist, QString(), song.coverUrl.value_or(QString()), badgeFor(key.source), 0};
}

SongRow SongRow::from(const DownloadedSong &song)
{
    const SongKey key = SongKey::of(song);
    return {key, song.name, song.artist, QString(), song.coverUrl.value_or(QString()), badgeFor(key.source), 0};
}

QString SongRow::badgeFor(const QString &sourceCode)
{
    if (const auto platform = musicsource::fromRawValue(sourceCode))
        return musicsource::displayName(*platform);
    return sourceCode;
}

SongListModel::SongListModel(QObject *parent) : QAbstractListModel(parent) {}

void SongListModel::attach(PlayerControl *player, FavoritesStore *favorites, DownloadsStore *downloads)
{
    for (QObject *old : {static_cast<QObject *>(m_player.data()), static_cast<QObject *>(m_favorites.data()),
                         static_cast<QObject *>(m_downloads.data())}) {
        if (old)
            disconnect(old, nullptr, this, nullptr);
    }
    m_player = player;
    m_favorites = favorites;
    m_downloads = downloads;
    m_playingKey = player ? player->currentSongKey() : SongKey();
    if (player)
        connect(player, &PlayerControl::currentSongKeyChanged, this, &SongListModel::onCurrentSongChanged);
    if (favorites)
        connect(favorites, &FavoritesStore::favoriteChanged, this,
                [this](const SongKey &key, bool) { onFavoriteChanged(key); });
    if (downloads)
        connect(downloads, &DownloadsStore::downloadStateChanged, this, &SongListModel::onDownloadStateChanged);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {IsFavoriteRole, IsPlayingRole, IsDownloadedRole});
}

int SongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SongRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case KeyRole: return row.key.toString();
    case ArtistRole: return row.artist;
    case AlbumRole: return row.album;
    case CoverUrlRole: return row.coverUrl;
    case SourceBadgeRole: return row.sourceBadge;
    case DurationTextRole: return durationText(row.durationSeconds);
    case IsFavoriteRole: return bool(m_favorites && m_favorites->isFavorited(row.key));
    case IsPlayingRole: return sameSong(row.key, m_playingKey);
    case IsDownloadedRole: return bool(m_downloads && m_downloads->isDownloaded(row.key));
    }
    return {};
}

QHash<int, QByteArray> SongListModel::roleNames() const
{
    return {
        {KeyRole, "songKey"},
        {TitleRole, "title"},
        {ArtistRole, "artist"},
        {AlbumRole, "album"},
        {CoverUrlRole, "coverUrl"},
        {SourceBadgeRole, "sourceBadge"},
        {DurationTextRole, "durationText"},
        {IsFavoriteRole, "isFavorite"},
        {IsPlayingRole, "isPlaying"},
        {IsDownloadedRole, "isDownloaded"},
    };
}

QString SongListModel::durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return {};
    return miniplayer::formatMMSS(seconds);
}

QList<int> SongListModel::rowsFor(const SongKey &key) const
{
    QList<int> found;
    for (int row : m_rowsById.value(key.id)) {
        if (m_rows.at(row).key == key)
            found.append(row);
    }
    return found;
}

void SongListModel::rebuildIndex()
{
    m_rowsById.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowsById[m_rows.at(i).key.id].append(i);
}

void SongListModel::setRows(QList<SongRow> rows)
{
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    rebuildIndex();
    endResetModel();
    if (before != count())
        Q_EMIT countChanged();
}

void SongListModel::appendRows(const QList<SongRow> &rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(rows.size()) - 1);
    for (const SongRow &row : rows) {
        m_rowsById[row.key.id].append(int(m_rows.size()));
        m_rows.append(row);
    }
    endInsertRows();
    Q_EMIT countChanged();
}

void SongListModel::insertRow(int index, const SongRow &row)
{
    index = qBound(0, index, count());
    beginInsertRows({}, index, index);
    m_rows.insert(index, row);
    rebuildIndex();
    endInsertRows();
    Q_EMIT countChanged();
}

void SongListModel::removeRowAt(int index)
{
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
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // Qt names the destination as the row the moved one goes before, in the old numbering.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_rows.move(from, to);
    rebuildIndex();
    endMoveRows();
}

void SongListModel::updateRow(int index, const SongRow &row)
{
    if (index < 0 || index >= count())
        return;
    const SongRow old = std::exchange(m_rows[index], row);
    QList<int> roles;
    if (old.key != row.key) {
        rebuildIndex();
        roles << KeyRole << IsFavoriteRole << IsPlayingRole << IsDownloadedRole;
    }
    if (old.title != row.title)
        roles << TitleRole;
    if (old.artist != row.artist)
        roles << ArtistRole;
    if (old.album != row.album)
        roles << AlbumRole;
    if (old.coverUrl != row.coverUrl)
        roles << CoverUrlRole;
    if (old.sourceBadge != row.sourceBadge)
        roles << SourceBadgeRole;
    if (old.durationSeconds != row.durationSeconds)
        roles << DurationTextRole;
    if (!roles.isEmpty())
        Q_EMIT dataChanged(this->index(index), this->index(index), roles);
}

void SongListModel::clear()
{
    setRows({});
}

void SongListModel::announce(const QList<int> &rows, int role)
{
    for (int row : rows)
        Q_EMIT dataChanged(index(row), index(row), {role});
}

void SongListModel::onFavoriteChanged(const SongKey &key)
{
    // The favourites answer by song id, so every row with that id follows.
    announce(m_rowsById.value(key.id), IsFavoriteRole);
}

void SongListModel::onCurrentSongChanged()
{
    const SongKey old = std::exchange(m_playingKey, m_player ? m_player->currentSongKey() : SongKey());
    if (old == m_playingKey)
        return;
    announce(rowsFor(old), IsPlayingRole);
    announce(rowsFor(m_playingKey), IsPlayingRole);
}

void SongListModel::onDownloadStateChanged(const SongKey &key)
{
    announce(rowsFor(key), IsDownloadedRole);
}
