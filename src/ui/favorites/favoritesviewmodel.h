#pragma once

#include "dragreorder.h"
#include "favoriteslistmodels.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class FavoritesStore;
struct RankListItem;
struct Playlist;
struct StarredPlaylist;

// The record of a starred entry as QML hands it to the discover screens. kind is "rankList" (with
// id, name, boardId, source and coverURL), "playlist" (id, sourceId, title, coverURL, playCount,
// author, total and source) or "unavailable" (nothing else); the other fields stay empty.
struct StarredDestination {
    Q_GADGET
    QML_VALUE_TYPE(starredDestination)
    Q_PROPERTY(QString kind MEMBER kind FINAL)
    Q_PROPERTY(QString id MEMBER id FINAL)
    Q_PROPERTY(QString source MEMBER source FINAL)
    Q_PROPERTY(QString coverURL MEMBER coverURL FINAL)
    Q_PROPERTY(QString name MEMBER name FINAL)
    Q_PROPERTY(QString boardId MEMBER boardId FINAL)
    Q_PROPERTY(QString sourceId MEMBER sourceId FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString playCount MEMBER playCount FINAL)
    Q_PROPERTY(QString author MEMBER author FINAL)
    Q_PROPERTY(int total MEMBER total FINAL)
public:
    QString kind = QStringLiteral("unavailable");
    QString id;
    QString source;
    QString coverURL;
    QString name;
    QString boardId;
    QString sourceId;
    QString title;
    QString playCount;
    QString author;
    int total = 0;
    friend bool operator==(const StarredDestination &, const StarredDestination &) = default;
};

// What a starred entry opens: a rank list, a platform playlist, or nothing when its source code
// names no platform.
namespace starreddestination {
std::optional<RankListItem> rankListFor(const StarredPlaylist &entry);
std::optional<Playlist> playlistFor(const StarredPlaylist &entry);
StarredDestination of(const StarredPlaylist &entry);
} // namespace starreddestination

// The favourites tab: the two lists, the sort menu, create and rename, the playlist-file import
// and export, the failure alert and the reordering of user playlists by dragging. Every change
// goes through the favourites store; this keeps only what the screen shows while it exists.
// Main thread; picked files are read and exported copies written on the thread pool.
class FavoritesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlaylistListModel *playlists READ playlists CONSTANT FINAL)
    Q_PROPERTY(StarredListModel *starred READ starred CONSTANT FINAL)
    Q_PROPERTY(bool hasStarred READ hasStarred NOTIFY hasStarredChanged FINAL)
    Q_PROPERTY(QStringList sortLabels READ sortLabels CONSTANT FINAL)
    Q_PROPERTY(int sortIndex READ sortIndex NOTIFY sortIndexChanged FINAL)
    Q_PROPERTY(Sheet activeSheet READ activeSheet NOTIFY activeSheetChanged FINAL)
    Q_PROPERTY(QString activeSheetId READ activeSheetId NOTIFY activeSheetChanged FINAL)
    Q_PROPERTY(QString exportFilePath READ exportFilePath NOTIFY activeSheetChanged FINAL)
    Q_PROPERTY(QUrl exportSuggestedUrl READ exportSuggestedUrl NOTIFY activeSheetChanged FINAL)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(bool showCreateDialog READ showCreateDialog NOTIFY createDialogChanged FINAL)
    Q_PROPERTY(QString newPlaylistName READ newPlaylistName WRITE setNewPlaylistName NOTIFY newPlaylistNameChanged FINAL)
    Q_PROPERTY(bool showRenameDialog READ showRenameDialog NOTIFY renameDialogChanged FINAL)
    Q_PROPERTY(QString renamingPlaylistId READ renamingPlaylistId NOTIFY renameDialogChanged FINAL)
    Q_PROPERTY(QString renameText READ renameText WRITE setRenameText NOTIFY renameTextChanged FINAL)
    Q_PROPERTY(bool showErrorAlert READ showErrorAlert NOTIFY errorAlertChanged FINAL)
    Q_PROPERTY(QString errorAlertId READ errorAlertId NOTIFY errorAlertChanged FINAL)
    Q_PROPERTY(QString errorAlertMessage READ errorAlertMessage NOTIFY errorAlertChanged FINAL)
    Q_PROPERTY(QString draggingPlaylistId READ draggingPlaylistId NOTIFY draggingPlaylistIdChanged FINAL)
public:
    enum class Sheet { None, ImportPlaylists, ExportPlaylists };
    Q_ENUM(Sheet)

    explicit FavoritesViewModel(QObject *parent = nullptr);   // QML: the app's services
    explicit FavoritesViewModel(FavoritesStore *favorites, QObject *parent = nullptr);
    ~FavoritesViewModel() override;

    PlaylistListModel *playlists() { return &m_playlists; }
    StarredListModel *starred() { return &m_starred; }
    bool hasStarred() const;
    QStringList sortLabels() const;
    int sortIndex() const;

    Sheet activeSheet() const { return m_sheet; }
    QString activeSheetId() const;
    QString exportFilePath() const { return m_exportPath; }
    QUrl exportSuggestedUrl() const;
    bool isBusy() const { return m_busy; }

    bool showCreateDialog() const { return m_showCreate; }
    QString newPlaylistName() const { return m_newName; }
    void setNewPlaylistName(const QString &name);
    bool showRenameDialog() const { return m_showRename; }
    QString renamingPlaylistId() const { return m_renamingId; }
    QString renameText() const { return m_renameText; }
    void setRenameText(const QString &text);

    bool showErrorAlert() const { return !m_alertId.isEmpty(); }
    QString errorAlertId() const { return m_alertId; }
    QString errorAlertMessage() const { return m_alertMessage; }

    QString draggingPlaylistId() const { return m_drag.draggingId(); }

    // The sort menu's entry at index (in the order of the labels).
    Q_INVOKABLE void chooseSort(int index);

    // Import: the header's button opens the picker; the picker answers with one of the three.
    Q_INVOKABLE void beginImport();
    Q_INVOKABLE void importPicked(const QUrl &url);
    Q_INVOKABLE void cancelImport();
    // The bytes of a picked file (the picker's read reports here) and a failed read.
    void handlePickedFile(const QString &path, const QByteArray &bytes);
    void handleImportReadFailure(const QString &message);

    Q_INVOKABLE void beginCreate();
    Q_INVOKABLE void confirmCreate();
    Q_INVOKABLE void cancelCreate();
    Q_INVOKABLE void beginRename(const QString &playlistId);
    Q_INVOKABLE void confirmRename();
    Q_INVOKABLE void cancelRename();

    // The row menu's export writes the file and opens the save picker, which answers with one
    // of the two: a chosen destination (in any form a picker gives it; a bare name is taken in
    // folder), or a cancel. The temporary file goes with a saved copy or a cancel; after a failed
    // save it stays and the picker is offered again, so the user does not start over.
    Q_INVOKABLE void exportPlaylist(const QString &playlistId);
    Q_INVOKABLE void exportSaveTo(const QUrl &destination, const QUrl &folder = QUrl());
    Q_INVOKABLE void exportCancelled();

    Q_INVOKABLE void deletePlaylist(const QString &playlistId);
    Q_INVOKABLE void dismissErrorAlert();

    // A starred row's destination; an entry that cannot be opened says so in a toast.
    Q_INVOKABLE StarredDestination openStarred(const QString &starredId);

    // Reordering user playlists: the dragged row, each row the drag enters, the drop on a row,
    // and the end of the drag wherever it ended. The order is written once, when it ends.
    Q_INVOKABLE void dragStarted(const QString &playlistId);
    Q_INVOKABLE void dragEntered(const QString &targetPlaylistId);
    Q_INVOKABLE void dropped();
    Q_INVOKABLE void dragEnded();

Q_SIGNALS:
    void hasStarredChanged();
    void sortIndexChanged();
    void activeSheetChanged();
    void isBusyChanged();
    void createDialogChanged();
    void newPlaylistNameChanged();
    void renameDialogChanged();
    void renameTextChanged();
    void errorAlertChanged();
    void draggingPlaylistIdChanged();
    // An export's copy was written (true) or failed.
    void exportFinished(bool saved);

private:
    void refreshPlaylists();
    void refreshStarred();
    void setSheet(Sheet sheet, const QString &exportPath = {});
    void setBusy(bool busy);
    void showAlert(const QString &message);
    void removeExportFile();

    QPointer<FavoritesStore> m_favorites;
    PlaylistListModel m_playlists;
    StarredListModel m_starred;
    bool m_hadStarred = false;
    Sheet m_sheet = Sheet::None;
    QString m_exportPath;
    bool m_busy = false;
    bool m_showCreate = false;
    QString m_newName;
    bool m_showRename = false;
    QString m_renamingId;
    QString m_renameText;
    QString m_alertId;
    QString m_alertMessage;
    DragReorder m_drag;
};
