#pragma once

#include "core/models/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The song rows of a discover detail screen and of the recent plays. A new list replaces the
// rows in place (changed roles announced per row, only the tail inserted or removed), so a
// reload of the same list neither resets the view nor loses its scroll position. The playing
// mark compares name and artist, as the recent plays do. Main thread.
class DetailSongListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum class Subtitle { ArtistAlbum, ArtistSource };
    enum Role {
        TitleRole = Qt::UserRole + 1,
        ArtistRole,
        SubtitleRole,
        DurationTextRole,
        IsNowPlayingRole,
    };
    Q_ENUM(Role)

    explicit DetailSongListModel(Subtitle subtitle = Subtitle::ArtistAlbum, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_songs.size()); }
    const QList<Song> &songs() const { return m_songs; }
    void setSongs(const QList<Song> &songs);

    // The track now playing (empty name: none); rows whose mark changes are announced.
    void setNowPlaying(const QString &name, const QString &artist, bool present);

Q_SIGNALS:
    void countChanged();

private:
    bool isNowPlaying(const Song &song) const;

    Subtitle m_subtitle;
    QList<Song> m_songs;
    bool m_playingPresent = false;
    QString m_playingName;
    QString m_playingArtist;
};
