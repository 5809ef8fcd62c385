#pragma once

#include "core/models/records.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The song results of one search, with each row's favourite and now-playing marks. Main thread.
class SongResultListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by SearchViewModel")
public:
    enum Role {
        SongIdRole = Qt::UserRole + 1,
        TitleRole,
        ArtistRole,
        SubtitleRole,
        CoverUrlRole,
        BadgeRole,
        IsFavoriteRole,
        IsCurrentRole,
        IsPlayingRole,
    };
    using FavoriteTest = std::function<bool(const Song &)>;

    explicit SongResultListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Song> &songs() const { return m_songs; }
    void setFavoriteTest(FavoriteTest test) { m_isFavorite = std::move(test); }
    void setSongs(const QList<Song> &songs);
    void append(const QList<Song> &songs);
    // Asks the favourite test again for every row; signals only the rows that changed.
    void refreshFavorites();
    // A row is current when its name and artist equal the playing track's.
    void setNowPlaying(bool hasTrack, const QString &name, const QString &artist, bool playing);

private:
    struct Row {
        bool favorite = false;
        bool current = false;
    };
    Row rowFor(const Song &song) const;
    bool isCurrent(const Song &song) const;

    QList<Song> m_songs;
    QList<Row> m_rows;
    FavoriteTest m_isFavorite;
    bool m_hasTrack = false;
    QString m_currentName;
    QString m_currentArtist;
    bool m_playing = false;
};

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
// The song badge: the custom source code, else the platform code, in upper case.
QString songBadge(const Song &song);
// "artist · album".
QString songSubtitle(const Song &song);
// "author · total 首".
QString playlistSubtitle(const Playlist &playlist);
// The address when it is an http or https address with a host, else empty.
QString webAddress(const QString &text);
} // namespace searchrows
