#pragma once

#include "core/models/records.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

// The playlist square's rows. A new page replaces the rows; an equal page changes nothing.
class HomePlaylistModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        AuthorRole,
        CoverUrlRole,   // empty unless an http(s) address
        TotalRole,
        PlayCountRole,
        PlaylistIdRole,
        SourceCodeRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setPlaylists(const QList<Playlist> &playlists);
    const QList<Playlist> &playlists() const { return m_playlists; }

    // What the playlist detail screen is pushed with.
    static QVariantMap detailProperties(const Playlist &playlist);

private:
    QList<Playlist> m_playlists;
};
