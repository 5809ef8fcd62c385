#include "searchresultmodels.h"

namespace searchrows {

QString songBadge(const Song &song)
{
    return song.sourceCode().toUpper();
}

QString songSubtitle(const Song &song)
{
    return song.artist + QStringLiteral(" · ") + song.album;
}

QString playlistSubtitle(const Playlist &playlist)
{
    return playlist.author + QStringLiteral(" · ") + QString::number(playlist.total) + QStringLiteral(" 首");
}

QString webAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url.toString();
}

} // namespace searchrows

SongResultListModel::SongResultListModel(QObject *parent) : QAbstractListModel(parent) {}

int SongResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_songs.size());
}

QVariant SongResultListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Song &song = m_songs.at(index.row());
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return song.name;
    case SongIdRole: return song.id.toString(QUuid::WithoutBraces);
    case ArtistRole: return song.artist;
    case SubtitleRole: return searchrows::songSubtitle(song);
    case CoverUrlRole: return searchrows::webAddress(song.coverURL.value_or(QString()));
    case BadgeRole: return searchrows::songBadge(song);
    case IsFavoriteRole: return row.favorite;
    case IsCurrentRole: return row.current;
    case IsPlayingRole: return row.current && m_playing;
    }
    return {};
}

QHash<int, QByteArray> SongResultListModel::roleNames() const
{
    return {{SongIdRole, "songId"},     {TitleRole, "title"},           {ArtistRole, "artist"},
            {SubtitleRole, "subtitle"}, {CoverUrlRole, "coverUrl"},     {BadgeRole, "badge"},
            {IsFavoriteRole, "isFavorite"}, {IsCurrentRole, "isCurrent"}, {IsPlayingRole, "isPlaying"}};
}

bool SongResultListModel::isCurrent(const Song &song) const
{
    return m_hasTrack && song.name == m_currentName && song.artist == m_currentArtist;
}

SongResultListModel::Row SongResultListModel::rowFor(const Song &song) const
{
    return Row{m_isFavorite ? m_isFavorite(song) : false, isCurrent(song)};
}

void SongResultListModel::setSongs(const QList<Song> &songs)
{
    beginResetModel();
    m_songs = songs;
    m_rows.clear();
    m_rows.reserve(songs.size());
    for (const Song &song : songs)
        m_rows.append(rowFor(song));
    endResetModel();
}

void SongResultListModel::append(const QList<Song> &songs)
{
    if (songs.isEmpty())
        return;
    const int first = int(m_songs.size());
    beginInsertRows({}, first, first + int(songs.size()) - 1);
    for (const Song &song : songs) {
        m_songs.append(song);
        m_rows.append(rowFor(song));
    }
    endInsertRows();
}

void SongResultListModel::refreshFavorites()
{
    for (int i = 0; i < m_songs.size(); ++i) {
        const bool favorite = m_isFavorite ? m_isFavorite(m_songs.at(i)) : false;
        if (favorite != m_rows.at(i).favorite) {
            m_rows[i].favorite = favorite;
            Q_EMIT dataChanged(index(i), index(i), {IsFavoriteRole});
        }
    }
}

void SongResultListModel::setNowPlaying(bool hasTrack, const QString &name, const QString &artist, bool playing)
{
    const bool playingChanged = playing != m_playing;
    m_hasTrack = hasTrack;
    m_currentName = name;
    m_currentArtist = artist;
    m_playing = playing;
    for (int i = 0; i < m_songs.size(); ++i) {
        const bool current = isCurrent(m_songs.at(i));
        const bool was = m_rows.at(i).current;
        if (current != was) {
            m_rows[i].current = current;
            Q_EMIT dataChanged(index(i), index(i), {IsCurrentRole, IsPlayingRole});
        } else if (current && playingChanged) {
            Q_EMIT dataChanged(index(i), index(i), {IsPlayingRole});
        }
    }
}

PlaylistResultListModel::PlaylistResultListModel(QObject *parent) : QAbstractListModel(parent) {}

int PlaylistResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_playlists.size());
}

QVariant PlaylistResultListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Playlist &playlist = m_playlists.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return playlist.title;
    case PlaylistIdRole: return playlist.id.toString(QUuid::WithoutBraces);
    case SubtitleRole: return searchrows::playlistSubtitle(playlist);
    case CoverUrlRole: return searchrows::webAddress(playlist.coverURL);
    case BadgeRole: return musicsource::displayName(playlist.source);
    }
    return {};
}

QHash<int, QByteArray> PlaylistResultListModel::roleNames() const
{
    return {{PlaylistIdRole, "playlistId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"},
            {CoverUrlRole, "coverUrl"}, {BadgeRole, "badge"}};
}

void PlaylistResultListModel::setPlaylists(const QList<Playlist> &playlists)
{
    beginResetModel();
    m_playlists = playlists;
    endResetModel();
}

void PlaylistResultListModel::append(const QList<Playlist> &playlists)
{
    if (playlists.isEmpty())
        return;
    const int first = int(m_playlists.size());
    beginInsertRows({}, first, first + int(playlists.size()) - 1);
    m_playlists.append(playlists);
    endInsertRows();
}
