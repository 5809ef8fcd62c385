/*
 * Presents playlists as rows for a view and packs one playlist into the properties for its detail
 * screen. Rows are replaced as a whole through setPlaylists(), and data() reads them by role.
 */
#include "homeplaylistmodel.h"

#include "shellutils.h"

int HomePlaylistModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_playlists.size());
}

QVariant HomePlaylistModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Playlist &p = m_playlists.at(index.row());
    switch (role) {
    case TitleRole: return p.title;
    case AuthorRole: return p.author;
    // Passed through webUrl() for the view, whereas detailProperties() hands on coverURL as
    // stored.
    case CoverUrlRole: return ShellUtils::webUrl(p.coverURL).toString();
    case TotalRole: return p.total;
    case PlayCountRole: return p.playCount;
    case PlaylistIdRole: return p.sourceId;
    case SourceCodeRole: return musicsource::rawValue(p.source);
    default: return {};
    }
}

QHash<int, QByteArray> HomePlaylistModel::roleNames() const
{
    return {{TitleRole, "title"},           {AuthorRole, "author"},         {CoverUrlRole, "coverUrl"},
            {TotalRole, "total"},           {PlayCountRole, "playCount"},   {PlaylistIdRole, "playlistId"},
            {SourceCodeRole, "sourceCode"}};
}

void HomePlaylistModel::setPlaylists(const QList<Playlist> &playlists)
{
    // Compared before the reset starts, because a reset makes attached views drop their state and
    // rebuild their items even when the rows are the same.
    if (playlists == m_playlists)
        return;
    beginResetModel();
    m_playlists = playlists;
    endResetModel();
}

QVariantMap HomePlaylistModel::detailProperties(const Playlist &playlist)
{
    // The keys are the same seven names as in roleNames(), so renaming one here or there makes the
    // two differ.
    return {{QStringLiteral("sourceCode"), musicsource::rawValue(playlist.source)},
            {QStringLiteral("playlistId"), playlist.sourceId},
            {QStringLiteral("title"), playlist.title},
            {QStringLiteral("coverUrl"), playlist.coverURL},
            {QStringLiteral("author"), playlist.author},
            {QStringLiteral("total"), playlist.total},
            {QStringLiteral("playCount"), playlist.playCount}};
}
