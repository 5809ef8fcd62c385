#pragma once

#include "core/models/records.h"
#include "songlistmodel.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The playlist results of one search. Main thread.
class PlaylistResultListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by SearchViewModel")
public:
    enum Role { PlaylistIdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, CoverUrlRole, BadgeRole };

    explicit PlaylistResultListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Playlist> &playlists() const { return m_playlists; }
    void setPlaylists(const QList<Playlist> &playlists);
    void append(const QList<Playlist> &playlists);

private:
    QList<Playlist> m_playlists;
};

namespace searchrows {
// A song result's row: "artist · album" below the name, the upper-case badge, a web cover.
SongRow songRow(const Song &song);
// The song badge: the custom source code, else the platform code, in upper case.
QString songBadge(const Song &song);
// "artist · album".
QString songSubtitle(const Song &song);
// "author · total 首".
QString playlistSubtitle(const Playlist &playlist);
// The address when it is an http or https address with a host, else empty.
QString webAddress(const QString &text);
} // namespace searchrows
