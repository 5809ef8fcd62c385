/*
 * Turns songs and playlists into the text, badges and cover addresses that result rows show, and
 * holds the playlist results as a list model. The searchrows functions keep no state; data() calls
 * them on each read, so m_playlists stays a list of plain records. A first page replaces that list
 * through a model reset and a later page is inserted behind it, and the search view model listens
 * to both signals to work out what the screen shows.
 */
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
    // Strict parsing rejects malformed text instead of repairing it. A file address or one without
    // a host also gives an empty string, so the row then carries no cover address.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url.toString();
}

SongRow songRow(const Song &song)
{
    SongRow row = SongRow::from(song);
    // These assignments have to follow from(), because they overwrite fields of the row it
    // returned.
    row.subtitle = songSubtitle(song);
    row.coverUrl = webAddress(song.coverURL.value_or(QString()));
    row.sourceBadge = songBadge(song);
    return row;
}

} // namespace searchrows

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
    // With nothing to add, the range announced below would end before its first row, which a model
    // must not announce.
    if (playlists.isEmpty())
        return;
    const int first = int(m_playlists.size());
    // The last row is inclusive: 10 playlists added to 20 announce rows 20 to 29.
    beginInsertRows({}, first, first + int(playlists.size()) - 1);
    m_playlists.append(playlists);
    endInsertRows();
}
