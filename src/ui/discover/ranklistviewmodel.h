#pragma once

#include "core/models/ranklistitem.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class RankListService;
class RankListSourceViewModel;
class SourceManager;

// The rank lists of one platform as rows. A new answer replaces the rows.
class RankListBoardModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by view models")
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        BoardIdRole,
        CoverUrlRole,   // empty unless an http(s) address: the chart tile stands in
        SourceCodeRole,
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setBoards(const QList<RankListItem> &boards);
    const QList<RankListItem> &boards() const { return m_boards; }

private:
    QList<RankListItem> m_boards;
};

// The rank-list screen: the boards of the platform in its own menu, which never changes the
// discover tab's platform. Loads each time the screen appears, on retry and on every menu
// choice; only the newest load's answer is shown. Main thread.
class RankListViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The platform's source code to start with; empty: the discover tab's platform. Read when
    // the first load starts, so a later change is ignored.
    Q_PROPERTY(QString initialSource READ initialSource WRITE setInitialSource NOTIFY initialSourceChanged FINAL)
    Q_PROPERTY(QStringList sourceNames READ sourceNames CONSTANT FINAL)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sourceChanged FINAL)
    Q_PROPERTY(RankListBoardModel *boards READ boards CONSTANT FINAL)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY phaseChanged FINAL)
public:
    // What the screen shows: the spinner, the error block with its retry, or the list.
    enum class Phase { Loading, Failed, Loaded };
    Q_ENUM(Phase)

    explicit RankListViewModel(QObject *parent = nullptr);   // QML: the app's services
    RankListViewModel(RankListService *service, SourceManager *sources, QObject *parent = nullptr);
    ~RankListViewModel() override;

    QString initialSource() const { return m_initialSource; }
    void setInitialSource(const QString &code);
    QStringList sourceNames() const;
    int sourceIndex() const;
    QString sourceName() const;
    MusicSource source() const;
    RankListBoardModel *boards() { return &m_boards; }
    Phase phase() const;
    QString errorText() const;

    // Each time the screen comes on screen.
    Q_INVOKABLE void appeared() { loadBoards(); }
    Q_INVOKABLE void retry() { loadBoards(); }
    Q_INVOKABLE void loadBoards();
    // The platform menu, by index into sourceNames; the platform shown reloads too.
    Q_INVOKABLE void chooseSource(int index);
    // The properties the rank-list detail screen is pushed with, for a row of boards.
    Q_INVOKABLE QVariantMap boardDetail(int row) const;

Q_SIGNALS:
    void initialSourceChanged();
    void sourceChanged();
    void phaseChanged();

private:
    RankListSourceViewModel *model();

    QPointer<RankListService> m_service;
    QPointer<SourceManager> m_sources;
    QString m_initialSource;
    std::unique_ptr<RankListSourceViewModel> m_model;   // made when the first load starts
    RankListBoardModel m_boards;
};
