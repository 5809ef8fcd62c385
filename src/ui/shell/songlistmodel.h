#pragma once

#include "core/models/songkey.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

struct DownloadedSong;
struct FavoritedSong;
struct Song;
class DownloadsStore;
class FavoritesStore;
class PlayerControl;
class Track;

// One song row as every song list shows it.
struct SongRow {
    SongKey key;
    QString title;
    QString artist;
    QString album;
    QString coverUrl;
    QString sourceBadge;          // the source's label
    double durationSeconds = 0;

    static SongRow from(const Song &song);
    static SongRow from(const Track &track);
    static SongRow from(const FavoritedSong &song);
    static SongRow from(const DownloadedSong &song);
    // The label of a source code: a platform's name, else the code as it is.
    static QString badgeFor(const QString &sourceCode);

    friend bool operator==(const SongRow &, const SongRow &) = default;
};

// The song rows of one list (search results, a playlist, favourites, downloads). Whether a row
// is a favourite, is playing or is downloaded comes from the stores by the row's key, and the
// model follows their keyed signals with dataChanged for those rows and that role only. The
// owner keeps its own records in the same order and edits rows through the calls below. Main
// thread.
class SongListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        ArtistRole,
        AlbumRole,
        CoverUrlRole,
        SourceBadgeRole,
        DurationTextRole,
        IsFavoriteRole,
        IsPlayingRole,
        IsDownloadedRole,
    };
    Q_ENUM(Role)

    explicit SongListModel(QObject *parent = nullptr);
    // Any store may be null: its role then reads false.
    void attach(PlayerControl *player, FavoritesStore *favorites, DownloadsStore *downloads);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<SongRow> &rows() const { return m_rows; }
    const SongRow &row(int index) const { return m_rows.at(index); }
    // The rows holding the song, in order.
    QList<int> rowsFor(const SongKey &key) const;

    void setRows(QList<SongRow> rows);          // a reset
    void appendRows(const QList<SongRow> &rows); // a next page
    void insertRow(int index, const SongRow &row);
    void removeRowAt(int index);
    void moveRow(int from, int to);             // to: the row's index after the move
    // Replaces one row, announcing only the roles whose values differ.
    void updateRow(int index, const SongRow &row);
    void clear();

    static QString durationText(double seconds);

Q_SIGNALS:
    void countChanged();

private:
    void rebuildIndex();
    void announce(const QList<int> &rows, int role);
    void onFavoriteChanged(const SongKey &key);
    void onCurrentSongChanged();
    void onDownloadStateChanged(const SongKey &key);

    QList<SongRow> m_rows;
    QHash<QString, QList<int>> m_rowsById;   // song id -> rows, ascending
    QPointer<PlayerControl> m_player;
    QPointer<FavoritesStore> m_favorites;
    QPointer<DownloadsStore> m_downloads;
    SongKey m_playingKey;
};
