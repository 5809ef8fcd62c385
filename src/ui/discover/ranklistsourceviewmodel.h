#pragma once

#include "core/services/discovery/ranklistservice.h"

#include <QObject>

// The state of the screen that lists one platform's rank lists. Every assignment of source
// reloads, also of the platform already shown. Only the answer of the latest load is applied,
// and only it ends the loading state. Owned by its screen; main thread only.
class RankListSourceViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(MusicSource source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QList<RankListItem> boards READ boards NOTIFY boardsChanged FINAL)
    Q_PROPERTY(bool isLoadingBoards READ isLoadingBoards NOTIFY isLoadingBoardsChanged FINAL)
    // The description of the last failed load; empty when there is none.
    Q_PROPERTY(QString boardsError READ boardsError NOTIFY boardsErrorChanged FINAL)

public:
    RankListSourceViewModel(MusicSource source, RankListService *service, QObject *parent = nullptr);

    MusicSource source() const { return m_source; }
    void setSource(MusicSource source);
    const QList<RankListItem> &boards() const { return m_boards; }
    bool isLoadingBoards() const { return m_token != 0; }
    const QString &boardsError() const { return m_boardsError; }

    // The previous boards stay while the load runs; a failure empties them.
    Q_INVOKABLE void loadBoards();

Q_SIGNALS:
    void sourceChanged();
    void boardsChanged();
    void isLoadingBoardsChanged();
    void boardsErrorChanged();

private:
    void setLoadToken(quint64 token);
    void setBoards(const QList<RankListItem> &boards);
    void setBoardsError(const QString &error);

    RankListService *m_service;
    MusicSource m_source;
    QList<RankListItem> m_boards;
    QString m_boardsError;
    quint64 m_token = 0;   // the running load (0: none)
    quint64 m_nextToken = 1;
};
