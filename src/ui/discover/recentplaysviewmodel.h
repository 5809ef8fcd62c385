#pragma once

#include "songlistmodel.h"

#include "core/library/recentplaymanager.h"
#include "core/player/playercontrol.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class ShellNavigation;

// The recent plays screen: the shared history, newest first, the rows of the song now playing
// (by key), playing the whole history from a row, and emptying it. Main thread.
class RecentPlaysViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT FINAL)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged FINAL)
public:
    explicit RecentPlaysViewModel(QObject *parent = nullptr);   // QML: the app's services
    RecentPlaysViewModel(RecentPlayManager *recent, PlayerControl *player, ShellNavigation *navigation = nullptr,
                         QObject *parent = nullptr);

    SongListModel *songs() { return &m_model; }
    bool isEmpty() const { return m_model.count() == 0; }

    // Plays the whole history as the queue from row and opens the full player.
    Q_INVOKABLE void playRow(int row);
    // Empties the history at once, without a question.
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void isEmptyChanged();

private:
    void refreshSongs();

    QPointer<RecentPlayManager> m_recent;
    QPointer<PlayerControl> m_player;
    ShellNavigation *m_navigation;
    SongListModel m_model;
};
