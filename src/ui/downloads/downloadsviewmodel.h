#pragma once

#include "downloadfilelistmodel.h"
#include "songlistmodel.h"

#include "core/library/downloadfolderscan.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class PlayerControl;
class ShellNavigation;
class DownloadsStore;

// The downloads tab: songs or files, search, sort, edit mode with batch delete, play, share,
// delete and local import. The folder is read off the main thread, once per change of the
// download folder, never per keystroke; rows are rebuilt from that one read.
class DownloadsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged FINAL)
    Q_PROPERTY(QStringList tabNames READ tabNames CONSTANT FINAL)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY selectedTabChanged FINAL)
    Q_PROPERTY(bool isEditMode READ isEditMode NOTIFY editModeChanged FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int songCount READ songCount NOTIFY songCountChanged FINAL)
    Q_PROPERTY(QString sortOption READ sortOption NOTIFY sortOptionChanged FINAL)
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT FINAL)
    Q_PROPERTY(bool showsList READ showsList NOTIFY contentChanged FINAL)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY contentChanged FINAL)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged FINAL)
    Q_PROPERTY(QString emptySubtitle READ emptySubtitle NOTIFY contentChanged FINAL)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY scanningChanged FINAL)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY importChanged FINAL)
    Q_PROPERTY(QString importText READ importText NOTIFY importChanged FINAL)
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT FINAL)
    Q_PROPERTY(DownloadFileListModel *files READ files CONSTANT FINAL)
    // A deletion waiting for the user's answer, and its question.
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm NOTIFY pendingDeleteChanged FINAL)
    Q_PROPERTY(QString deleteConfirmMessage READ deleteConfirmMessage NOTIFY pendingDeleteChanged FINAL)
public:
    explicit DownloadsViewModel(QObject *parent = nullptr);
    DownloadsViewModel(DownloadsStore *downloads, PlayerControl *player, ShellNavigation *navigation = nullptr,
                       QObject *parent = nullptr);
    // A message of the screen's own parts (the share dialog).
    Q_INVOKABLE void showToast(const QString &text) { Q_EMIT toastRequested(text); }

    int selectedTab() const { return m_filesTab ? 1 : 0; }
    void setSelectedTab(int tab);
    QStringList tabNames() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    QString searchPlaceholder() const;
    bool isEditMode() const { return m_editMode; }
    int selectedCount() const { return int(m_selected.size()); }
    int songCount() const;
    QString sortOption() const;
    QStringList sortOptions() const;
    bool showsList() const;
    QString emptyIcon() const;
    QString emptyTitle() const;
    QString emptySubtitle() const;
    bool isScanning() const { return m_scanning; }
    bool isImporting() const { return m_importTotal > 0; }
    QString importText() const;
    SongListModel *songs() { return &m_songRows; }
    DownloadFileListModel *files() { return &m_fileRows; }

    Q_INVOKABLE void chooseSortOption(const QString &label);
    Q_INVOKABLE void enterEditMode();
    Q_INVOKABLE void cancelEditMode();
    // Deletes the selected rows that the current tab shows under the current search.
    Q_INVOKABLE void deleteSelected();

    Q_INVOKABLE void tapSong(int row);
    Q_INVOKABLE void deleteSong(int row);
    // Makes the share copy off the main thread, then asks the screen to share it.
    Q_INVOKABLE void shareSong(int row);
    Q_INVOKABLE void tapFile(int row);
    Q_INVOKABLE void deleteFile(int row);
    Q_INVOKABLE void shareFile(int row);
    // The files the user picked: copied into the download folder off the main thread.
    Q_INVOKABLE void importFiles(const QList<QUrl> &urls);

    // Reads the folder now (the screen also does it on every change the manager announces).
    Q_INVOKABLE void refresh();

    // Deleting asks first: these remember what the row or selection stands for (not its place,
    // which may move while the question is open); confirmDelete() then deletes it.
    Q_INVOKABLE void askDeleteSong(int row);
    Q_INVOKABLE void askDeleteFile(int row);
    Q_INVOKABLE void askDeleteSelected();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    bool showDeleteConfirm() const { return m_pendingDelete.kind != PendingDelete::None; }
    QString deleteConfirmMessage() const { return m_pendingDelete.message; }

Q_SIGNALS:
    void selectedTabChanged();
    void searchTextChanged();
    void editModeChanged();
    void selectionChanged();
    void songCountChanged();
    void sortOptionChanged();
    void contentChanged();
    void scanningChanged();
    void importChanged();
    void pendingDeleteChanged();
    // A file for the share dialog (save a copy, show in folder).
    void shareRequested(const QUrl &url);
    // Shown by the window's one toast (through the shell's navigation).
    void toastRequested(const QString &text);

private:
    void connectSources();
    void rebuildRows();
    void setEditMode(bool on);
    void toggleSelected(const QString &id);

    DownloadsStore *m_downloads;
    PlayerControl *m_player;
    ShellNavigation *m_navigation;
    SongListModel m_songRows;
    DownloadFileListModel m_fileRows;

    bool m_filesTab = false;
    QString m_searchText;
    bool m_editMode = false;
    QSet<QString> m_selected;

    struct PendingDelete {
        enum Kind { None, Song, File, Selected } kind = None;
        QString id;        // the song's local path or the file's name
        QString message;
    };
    void setPendingDelete(PendingDelete pending);
    PendingDelete m_pendingDelete;

    DownloadFolderScan m_scan;
    quint64 m_scanGeneration = 0;
    bool m_scanning = false;
    bool m_rescanPending = false;
    int m_importDone = 0;
    int m_importTotal = 0;
};
