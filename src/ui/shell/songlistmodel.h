#pragma once

#include "core/models/songkey.h"
#include "keyedlistmodel.h"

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

// One song row as every song list shows it. What a list adds to the common row (its second
// line, a downloaded file's facts, a local file's place) is a field here too, left empty by the
// lists that do not show it.
struct SongRow {
    SongKey key;
    QString id;                   // the list's own handle for the row (a result's or entry's id)
    QString title;
    QString artist;
    QString album;
    QString subtitle;             // the list's second line
    QString coverUrl;
    QString sourceBadge;          // the source's label
    QString durationText;         // "mm:ss", empty when unknown
    QString sizeText;             // a downloaded file's size
    QString localPath;            // a file on this machine
    bool hasLyrics = false;       // a downloaded song has its lyric file
    bool selected = false;        // picked in the list's edit mode

    static SongRow from(const Song &song);
    static SongRow from(const Track &track);
    static SongRow from(const FavoritedSong &song);
    static SongRow from(const DownloadedSong &song);
    // The label of a source code: a platform's name, else the code as it is.
    static QString badgeFor(const QString &sourceCode);

    friend bool operator==(const SongRow &, const SongRow &) = default;
};

// The song rows of one list (search results, a detail screen, a favourite playlist, downloads,
// the queue, the local library). Whether a row is a favourite, is the player's current song
// (and sounding) or is downloaded comes from the stores by the row's key, and the model follows
// their keyed signals with dataChanged for those rows and those roles only; a player change
// never touches other rows. A new list is synced in by the rows' keys (a song listed twice is
// told apart by its order): removals, moves, insertions and per-role changes, never a reset.
// The owner keeps its own records in the same order. Main thread.
class SongListModel : public KeyedListModel<SongRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        IdRole,
        TitleRole,
        ArtistRole,
        AlbumRole,
        SubtitleRole,
        CoverUrlRole,
        SourceBadgeRole,
        DurationTextRole,
        SizeTextRole,
        LocalPathRole,
        HasLyricsRole,
        IsSelectedRole,
        IsFavoriteRole,
        IsCurrentRole,      // the player's current song
        IsPlayingRole,      // the current song, and the player is playing
        IsDownloadedRole,
    };
    Q_ENUM(Role)

    explicit SongListModel(QObject *parent = nullptr);
    // Any store may be null: its roles then read false.
    void attach(PlayerControl *player, FavoritesStore *favorites, DownloadsStore *downloads);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    // The rows holding the song, in order.
    QList<int> rowsFor(const SongKey &key) const;
    // The first row with that id, or -1.
    int indexOfId(const QString &id) const { return indexOf(id); }

    void setRows(const QList<SongRow> &rows);   // synced in, see above
    // Shows rows anew (a reset), for a view whose rows fade out: Qt's ListView leaves a row
    // still fading drawn under a row inserted at its place.
    void replaceRows(const QList<SongRow> &rows);
    // True when rows holds a row the model does not show yet (by key, counting copies).
    bool bringsNewRows(const QList<SongRow> &rows) const;
    void appendRows(const QList<SongRow> &rows); // a next page
    void insertRow(int index, const SongRow &row);
    void removeRowAt(int index);
    void moveRow(int from, int to);             // to: the row's index after the move
    // Replaces one row, announcing only the roles whose values differ.
    void updateRow(int index, const SongRow &row);
    void setSelected(int index, bool selected);
    void clear();
    // For a view that keeps its rows for reuse, while the model is empty: rows to make its
    // delegates for ahead of the first real ones (they lay out text in every field, in the
    // fonts of a real row), taken away again by dropPlaceholders(). Nothing when rows are shown.
    Q_INVOKABLE void showPlaceholders(int rows);
    Q_INVOKABLE void dropPlaceholders();

    static QString durationText(double seconds);

Q_SIGNALS:
    void countChanged();

protected:
    QStringList identities(const QList<SongRow> &rows) const override;
    QList<int> differingRoles(const SongRow &shown, const SongRow &next) const override;

private:
    bool isCurrent(const SongRow &row) const { return sameSong(row.key, m_currentKey); }
    void rebuildIndex();
    void announce(const QList<int> &rows, const QList<int> &roles);
    void onCurrentSongChanged();
    void onPlayingChanged();

    QHash<QString, QList<int>> m_rowsById;   // song id -> rows, ascending
    QPointer<PlayerControl> m_player;
    QPointer<FavoritesStore> m_favorites;
    QPointer<DownloadsStore> m_downloads;
    SongKey m_currentKey;
    bool m_playing = false;
    bool m_placeholders = false;   // the rows shown are showPlaceholders()'
};
