#pragma once

#include "keyedlistmodel.h"

#include <QtQml/qqmlregistration.h>

struct FavoritePlaylist;
struct StarredPlaylist;

// A cover address as the rows hand it to the view: an http(s) address, else empty (the
// placeholder tile).
QString favoritesCoverAddress(const std::optional<QString> &text);

// One user playlist row of "我的歌单".
struct PlaylistRow {
    QString id;
    QString name;
    QString countText;    // "12 首歌曲"
    QString coverUrl;     // the first song's cover
    bool isDefault = false;

    static PlaylistRow from(const FavoritePlaylist &playlist);
    friend bool operator==(const PlaylistRow &, const PlaylistRow &) = default;
};

class PlaylistListModel : public KeyedListModel<PlaylistRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by FavoritesViewModel")
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, CountTextRole, CoverUrlRole, IsDefaultRole };
    Q_ENUM(Role)
    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<int> differingRoles(const PlaylistRow &shown, const PlaylistRow &next) const override;
};

// One starred platform playlist or rank list of "收藏的歌单".
struct StarredRow {
    QString id;
    QString title;
    QString badge;        // the source code in capitals
    QString subtitle;     // the author, else "未知"
    QString coverUrl;
    bool isRankList = false;
    // False when the source code names no platform: such an entry cannot be opened.
    bool isAvailable = true;

    static StarredRow from(const StarredPlaylist &entry);
    friend bool operator==(const StarredRow &, const StarredRow &) = default;
};

class StarredListModel : public KeyedListModel<StarredRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by FavoritesViewModel")
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, BadgeRole, SubtitleRole, CoverUrlRole, IsRankListRole, IsAvailableRole };
    Q_ENUM(Role)
    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<int> differingRoles(const StarredRow &shown, const StarredRow &next) const override;
};
