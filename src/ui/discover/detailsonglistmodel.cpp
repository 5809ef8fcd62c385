/*
 * Serves a flat list of songs to views, with subtitle and duration texts built by discoverformat
 * on each read rather than stored. setSongs() turns the difference between the old and the new
 * list into row signals, while setNowPlaying() moves the playing mark without touching the songs.
 * Both decide the mark through isNowPlaying(), which reads the stored playing fields and the
 * subtitle kind fixed at construction.
 */
#include "detailsonglistmodel.h"

#include "discoverformat.h"

#include <cmath>

DetailSongListModel::DetailSongListModel(Subtitle subtitle, QObject *parent)
    : QAbstractListModel(parent), m_subtitle(subtitle)
{
}

int DetailSongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DetailSongListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Song &song = m_songs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return song.name;
    case ArtistRole: return song.artist;
    case SubtitleRole:
        return m_subtitle == Subtitle::ArtistAlbum ? discoverformat::songSubtitle(song.artist, song.album)
                                                   : discoverformat::recentSubtitle(song.artist, song.source);
    case DurationTextRole: return discoverformat::durationText(song.duration);
    case IsNowPlayingRole: return isNowPlaying(song);
    }
    return {};
}

QHash<int, QByteArray> DetailSongListModel::roleNames() const
{
    return {
        {TitleRole, "title"},
        {ArtistRole, "artist"},
        {SubtitleRole, "subtitle"},
        {DurationTextRole, "durationText"},
        {IsNowPlayingRole, "isNowPlaying"},
    };
}

void DetailSongListModel::setSongs(const QList<Song> &songs)
{
    // Rows are matched by position, not by identity. With 5 rows and 3 new songs, common is 3 and
    // rows 3 to 4 are removed; with 3 rows and 5 new songs, rows 3 to 4 are inserted.
    const int before = count();
    const int common = std::min(before, int(songs.size()));
    if (before > common) {
        beginRemoveRows({}, common, before - 1);
        m_songs.resize(common);
        endRemoveRows();
    }
    for (int row = 0; row < common; ++row) {
        const Song old = std::exchange(m_songs[row], songs.at(row));
        const Song &now = m_songs.at(row);
        QList<int> roles;
        if (old.name != now.name)
            roles << TitleRole;
        if (old.artist != now.artist)
            roles << ArtistRole;
        if (old.artist != now.artist || old.album != now.album || old.source != now.source)
            roles << SubtitleRole;
        // NaN compares unequal even to itself, so without the second test a row of unknown
        // duration would be announced on every reload.
        if (old.duration != now.duration && !(std::isnan(old.duration) && std::isnan(now.duration)))
            roles << DurationTextRole;
        if (isNowPlaying(old) != isNowPlaying(now))
            roles << IsNowPlayingRole;
        // An empty role list in dataChanged means that every role changed, so an unchanged row
        // must stay silent.
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(row), index(row), roles);
    }
    if (songs.size() > common) {
        beginInsertRows({}, common, int(songs.size()) - 1);
        m_songs.append(songs.mid(common));
        endInsertRows();
    }
    if (count() != before)
        Q_EMIT countChanged();
}

void DetailSongListModel::setNowPlaying(const QString &name, const QString &artist, bool present)
{
    // The old marks must be taken before the playing fields change, because isNowPlaying() reads
    // those fields.
    QList<bool> before;
    before.reserve(m_songs.size());
    for (const Song &song : std::as_const(m_songs))
        before.append(isNowPlaying(song));
    m_playingPresent = present;
    m_playingName = name;
    m_playingArtist = artist;
    for (int row = 0; row < m_songs.size(); ++row) {
        if (isNowPlaying(m_songs.at(row)) != before.at(row))
            Q_EMIT dataChanged(index(row), index(row), {IsNowPlayingRole});
    }
}

bool DetailSongListModel::isNowPlaying(const Song &song) const
{
    // Rows with the album subtitle never carry the mark. Several rows with the same name and
    // artist are all marked.
    return m_subtitle == Subtitle::ArtistSource && m_playingPresent && song.name == m_playingName &&
           song.artist == m_playingArtist;
}
