#pragma once

#include "dragreorder.h"
#include "favoriteslistmodels.h"
#include "songlistmodel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class FavoritesStore;
class PlayerControl;
class ShellNavigation;

// The screen of one user playlist: its songs, playing them, the normal, edit (select) and sort
// modes, moving and deleting the selected songs, deleting the playlist, and reordering songs by
// dragging in sort mode. The playlist is read from the store on every change; this keeps only the
// screen's own state. Main thread.
class FavoritePlaylistDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString playlistId READ playlistId WRITE setPlaylistId NOTIFY playlistChanged FINAL)
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT FINAL)
    Q_PROPERTY(bool exists READ exists NOTIFY playlistChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY playlistChanged FINAL)
    Q_PROPERTY(int songCount READ songCount NOTIFY playlistChanged FINAL)
    Q_PROPERTY(QString countText READ countText NOTIFY playlistChanged FINAL)
    Q_PROPERTY(Content content READ content NOTIFY playlistChanged FINAL)
    Q_PROPERTY(bool showPlayAll READ showPlayAll NOTIFY playlistChanged FINAL)
    Q_PROPERTY(bool canDeletePlaylist READ canDeletePlaylist NOTIFY playlistChanged FINAL)
    // Header state: one signal for every label and visibility it derives.
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool isSorting READ isSorting NOTIFY headerChanged FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString selectAllLabel READ selectAllLabel NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool showSelectionActions READ showSelectionActions NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString moveLabel READ moveLabel NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString deleteSelectedLabel READ deleteSelectedLabel NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool showSortButton READ showSortButton NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool showSelectButton READ showSelectButton NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool showTrashButton READ showTrashButton NOTIFY headerChanged FINAL)
    // Dialogs.
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm NOTIFY dialogsChanged FINAL)
    Q_PROPERTY(bool showBatchDeleteConfirm READ showBatchDeleteConfirm NOTIFY dialogsChanged FINAL)
    Q_PROPERTY(QString batchDeleteMessage READ batchDeleteMessage NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool showMoveDialog READ showMoveDialog NOTIFY dialogsChanged FINAL)
    Q_PROPERTY(QString moveMessage READ moveMessage NOTIFY headerChanged FINAL)
    Q_PROPERTY(QVariantList moveTargets READ moveTargets NOTIFY moveTargetsChanged FINAL)
    Q_PROPERTY(QString draggingSongId READ draggingSongId NOTIFY draggingSongIdChanged FINAL)
public:
    enum class Content { Songs, Empty, NotFound };
    Q_ENUM(Content)

    explicit FavoritePlaylistDetailViewModel(QObject *parent = nullptr);   // QML: the app's services
    FavoritePlaylistDetailViewModel(FavoritesStore *favorites, PlayerControl *player,
                                    ShellNavigation *navigation = nullptr, QObject *parent = nullptr);
    ~FavoritePlaylistDetailViewModel() override;

    QString playlistId() const { return m_playlistId; }
    void setPlaylistId(const QString &id);
    SongListModel *songs() { return &m_songs; }

    bool exists() const { return m_exists; }
    QString title() const;
    int songCount() const { return m_songs.rowCount(); }
    QString countText() const;
    Content content() const;
    bool showPlayAll() const { return m_exists && songCount() > 0; }
    bool canDeletePlaylist() const;

    bool isEditing() const { return m_editing; }
    bool isSorting() const { return m_sorting; }
    int selectedCount() const { return int(m_selected.size()); }
    QString selectionTitle() const;
    QString selectAllLabel() const;
    bool showSelectionActions() const { return m_editing && !m_selected.isEmpty(); }
    QString moveLabel() const;
    QString deleteSelectedLabel() const;
    bool showSortButton() const { return !m_editing && m_exists && songCount() > 0; }
    QString sortLabel() const;
    bool showSelectButton() const { return showSortButton() && !m_sorting; }
    bool showTrashButton() const { return !m_editing && canDeletePlaylist(); }

    bool showDeleteConfirm() const { return m_showDelete; }
    bool showBatchDeleteConfirm() const { return m_showBatchDelete; }
    QString batchDeleteMessage() const;
    bool showMoveDialog() const { return m_showMove; }
    QString moveMessage() const;
    // The other user playlists in stored order: {playlistId, title, count}.
    QVariantList moveTargets() const;
    QString draggingSongId() const { return m_drag.draggingId(); }
    const QSet<QString> &selectedIds() const { return m_selected; }

    Q_INVOKABLE void playAll();
    // A row tap: nothing while sorting, selects while editing, else plays from that song.
    Q_INVOKABLE void tapRow(const QString &songId);
    // The row's minus: takes the song out of this playlist.
    Q_INVOKABLE void removeSong(const QString &songId);
    Q_INVOKABLE void rowShown(const QString &songId);

    Q_INVOKABLE void toggleSorting();
    Q_INVOKABLE void startEditing();
    Q_INVOKABLE void cancelEditing();
    Q_INVOKABLE void selectAll();

    Q_INVOKABLE void requestDeletePlaylist();
    Q_INVOKABLE void confirmDeletePlaylist();
    Q_INVOKABLE void cancelDeletePlaylist();
    Q_INVOKABLE void requestBatchDelete();
    Q_INVOKABLE void confirmBatchDelete();
    Q_INVOKABLE void cancelBatchDelete();
    Q_INVOKABLE void requestMove();
    Q_INVOKABLE void moveTo(const QString &targetPlaylistId);
    Q_INVOKABLE void cancelMove();

    // Sort mode's drag: the dragged row, each row entered, the drop, the end of the drag.
    Q_INVOKABLE void dragStarted(const QString &songId);
    Q_INVOKABLE void dragEntered(const QString &targetSongId);
    Q_INVOKABLE void dropped();
    Q_INVOKABLE void dragEnded();

Q_SIGNALS:
    void playlistChanged();
    void headerChanged();
    void dialogsChanged();
    void moveTargetsChanged();
    void draggingSongIdChanged();
    // The playlist was deleted: the screen leaves.
    void dismissRequested();

private:
    void refresh();
    void setEditing(bool editing);
    void clearSelection();
    std::optional<FavoritedSong> songById(const QString &songId) const;

    QPointer<FavoritesStore> m_favorites;
    QPointer<PlayerControl> m_player;
    ShellNavigation *m_navigation;
    QString m_playlistId;
    QString m_name;
    bool m_exists = false;
    SongListModel m_songs;
    bool m_editing = false;
    bool m_sorting = false;
    QSet<QString> m_selected;
    bool m_showDelete = false;
    bool m_showBatchDelete = false;
    bool m_showMove = false;
    DragReorder m_drag;
};
