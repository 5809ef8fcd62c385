/*
 * Turns favourites records into flat rows of ready-made display values and serves them to QML by
 * role. The two from() functions do the formatting once, so data() only picks a field. The
 * differingRoles() functions compare an old and a new row and name the roles whose values changed.
 * A new field therefore has to be added in from(), data(), roleNames() and differingRoles() alike.
 */
#include "favoriteslistmodels.h"

#include "core/library/favoriterecords.h"
#include "core/models/musicsource.h"
#include "shellutils.h"

QString favoritesCoverAddress(const std::optional<QString> &text)
{
    // A record without a cover gives an empty address, the same value a row has before its cover
    // is set.
    if (!text)
        return {};
    return ShellUtils::webUrl(*text).toString();
}

namespace {

// Takes the field as a pointer to member, so one helper serves fields of different types. It asks
// only for operator==, which is why the test is written as a negated equality.
template <typename Row, typename Field>
void addIfDiffers(QList<int> &roles, const Row &a, const Row &b, Field field, int role)
{
    if (!(a.*field == b.*field))
        roles.append(role);
}

} // namespace

// ---- User playlists ----

PlaylistRow PlaylistRow::from(const FavoritePlaylist &playlist)
{
    PlaylistRow row;
    row.id = playlist.id;
    row.name = playlist.name;
    row.countText = QString::number(playlist.songs.size()) + QStringLiteral(" 首歌曲");
    // Only the first song's cover counts, as on the phone; later songs are not consulted.
    if (!playlist.songs.isEmpty())
        row.coverUrl = favoritesCoverAddress(playlist.songs.first().coverUrl);
    // Decided by the id, not the name, so renaming the playlist does not change the flag.
    row.isDefault = playlist.id == u"liked";
    return row;
}

QVariant PlaylistListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes, rows out of range, another model's indexes and indexes with a
    // parent, so the at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PlaylistRow &r = m_rows.at(index.row());
    switch (role) {
    // Shares the name's case, so generic views that ask for the display role also get a text.
    case Qt::DisplayRole:
    case NameRole: return r.name;
    case IdRole: return r.id;
    case CountTextRole: return r.countText;
    case CoverUrlRole: return r.coverUrl;
    case IsDefaultRole: return r.isDefault;
    }
    return {};
}

QHash<int, QByteArray> PlaylistListModel::roleNames() const
{
    // The id is exposed as playlistId because id is a reserved word in QML and could not serve as
    // a delegate property.
    return {{IdRole, "playlistId"}, {NameRole, "name"}, {CountTextRole, "countText"},
            {CoverUrlRole, "coverUrl"}, {IsDefaultRole, "isDefault"}};
}

QList<int> PlaylistListModel::differingRoles(const PlaylistRow &a, const PlaylistRow &b) const
{
    // The id is not compared, so rows that differ in it alone give an empty list.
    QList<int> roles;
    addIfDiffers(roles, a, b, &PlaylistRow::name, NameRole);
    addIfDiffers(roles, a, b, &PlaylistRow::countText, CountTextRole);
    addIfDiffers(roles, a, b, &PlaylistRow::coverUrl, CoverUrlRole);
    addIfDiffers(roles, a, b, &PlaylistRow::isDefault, IsDefaultRole);
    return roles;
}

// ---- Starred entries ----

StarredRow StarredRow::from(const StarredPlaylist &entry)
{
    StarredRow row;
    row.id = entry.id;
    row.title = entry.title;
    row.badge = entry.source.toUpper();
    // The placeholder stands in only for a missing author; one stored as empty text stays empty.
    row.subtitle = entry.author.value_or(QStringLiteral("未知"));
    row.coverUrl = favoritesCoverAddress(entry.coverUrl);
    row.isRankList = entry.type == QStringLiteral("leaderboard");
    // True only if the source's text maps to a known music source. The entry still gets a row
    // otherwise, with its badge and title intact.
    row.isAvailable = musicsource::fromRawValue(entry.source).has_value();
    return row;
}

QVariant StarredListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StarredRow &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return r.title;
    case IdRole: return r.id;
    case BadgeRole: return r.badge;
    case SubtitleRole: return r.subtitle;
    case CoverUrlRole: return r.coverUrl;
    case IsRankListRole: return r.isRankList;
    case IsAvailableRole: return r.isAvailable;
    }
    return {};
}

QHash<int, QByteArray> StarredListModel::roleNames() const
{
    return {{IdRole, "starredId"}, {TitleRole, "title"}, {BadgeRole, "badge"}, {SubtitleRole, "subtitle"},
            {CoverUrlRole, "coverUrl"}, {IsRankListRole, "isRankList"}, {IsAvailableRole, "isAvailable"}};
}

QList<int> StarredListModel::differingRoles(const StarredRow &a, const StarredRow &b) const
{
    // As with playlists, the id is left out; a field missing from this list would change without
    // its role being reported.
    QList<int> roles;
    addIfDiffers(roles, a, b, &StarredRow::title, TitleRole);
    addIfDiffers(roles, a, b, &StarredRow::badge, BadgeRole);
    addIfDiffers(roles, a, b, &StarredRow::subtitle, SubtitleRole);
    addIfDiffers(roles, a, b, &StarredRow::coverUrl, CoverUrlRole);
    addIfDiffers(roles, a, b, &StarredRow::isRankList, IsRankListRole);
    addIfDiffers(roles, a, b, &StarredRow::isAvailable, IsAvailableRole);
    return roles;
}
