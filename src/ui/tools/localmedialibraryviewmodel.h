#pragma once

#include "core/models/records.h"
#include "songlistmodel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class LocalLibraryManager;
class PlayerControl;
class ShellNavigation;

// "本地媒体库": the local library's songs, its import and playing from a row. Main thread.
class LocalMediaLibraryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SongListModel *songs READ songsModel CONSTANT FINAL)
    Q_PROPERTY(int count READ count NOTIFY songsChanged FINAL)
    Q_PROPERTY(QString countText READ countText NOTIFY songsChanged FINAL)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged FINAL)
    // The file types the picker offers.
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT FINAL)
public:
    explicit LocalMediaLibraryViewModel(QObject *parent = nullptr);   // QML: the app's parts
    LocalMediaLibraryViewModel(LocalLibraryManager *library, PlayerControl *player, ShellNavigation *navigation = nullptr,
                               QObject *parent = nullptr);

    SongListModel *songsModel() { return &m_model; }
    int count() const;
    QString countText() const;
    bool isBusy() const;
    QStringList nameFilters() const;

    // The files the picker chose.
    Q_INVOKABLE void importFiles(const QList<QUrl> &urls);
    // Plays the whole library from row and shows the full player.
    Q_INVOKABLE void play(int row);

Q_SIGNALS:
    void songsChanged();
    void busyChanged();

private:
    QPointer<LocalLibraryManager> m_library;
    QPointer<PlayerControl> m_player;
    ShellNavigation *m_navigation;
    void refreshRows();

    SongListModel m_model;
};
