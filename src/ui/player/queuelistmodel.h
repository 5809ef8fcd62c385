#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class PlayerControl;

// The player's queue for the queue sheet, in order; a row is current when its track is the
// player's current track. Follows the player: a new queue resets the rows, a new current track
// changes only the rows that gain or lose the mark. Main thread.
class QueueListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by PlayerViewModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
    Q_PROPERTY(QString heading READ heading NOTIFY countChanged FINAL)
public:
    enum Role { TitleRole = Qt::UserRole + 1, ArtistRole, NumberRole, IsCurrentRole };
    Q_ENUM(Role)

    explicit QueueListModel(PlayerControl *player, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    QString heading() const;
    // Plays the row's track and points the queue at it.
    Q_INVOKABLE void play(int row);

Q_SIGNALS:
    void countChanged();

private:
    struct Row {
        QUuid id;
        QString title;
        QString artist;
    };
    void reload();
    void followCurrent();

    PlayerControl *m_player;
    QList<Row> m_rows;
    QUuid m_currentId;
};
