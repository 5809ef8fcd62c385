#pragma once

#include "core/services/discovery/leaderboardservice.h"

#include <QObject>
#include <QUuid>

// The state of the screen of one rank list: its songs, loading flag and error. Songs of a KuWo
// rank list all carry the list's picture, so after every load the first kMaxCoverSearches songs
// are searched on KuWo and take the cover of the song found. Only the answer of the latest load
// is applied. Owned by its screen; main thread only.
class LeaderboardDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(LeaderboardItem board READ board CONSTANT FINAL)
    Q_PROPERTY(QList<Song> songs READ songs NOTIFY songsChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    // The description of the last failed load; empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)

public:
    static constexpr int kMaxCoverSearches = 30;

    // adapters gives the KuWo adapter for the cover searches.
    LeaderboardDetailViewModel(const LeaderboardItem &board, LeaderboardService *service, AdapterLookup adapters,
                               QObject *parent = nullptr);

    const LeaderboardItem &board() const { return m_board; }
    const QList<Song> &songs() const { return m_songs; }
    bool isLoading() const { return m_token != 0; }
    const QString &error() const { return m_error; }

    // page counts from 1; every load starts from an empty list and replaces it.
    Q_INVOKABLE void load(int page = 1);

    // Lower case without any white space: how names and artists are compared.
    static QString normalize(const QString &text);
    // The search result whose cover a chart row takes: the same song id, else the same normalised
    // name and artist, else the first; null when found is empty.
    static const Song *coverMatch(const Song &searched, const QList<Song> &found);

Q_SIGNALS:
    // A found cover replaced the song at row; songsChanged follows.
    void songChanged(int row);
    void songsChanged();
    void isLoadingChanged();
    void errorChanged();

private:
    void setLoadToken(quint64 token);
    void setSongs(const QList<Song> &songs);
    void setError(const QString &error);
    void enrichKuWoSongCoversIfNeeded();
    void applyCover(const QUuid &token, int row, const Song &searched, const Result<QList<Song>> &result);

    LeaderboardItem m_board;
    LeaderboardService *m_service;
    AdapterLookup m_adapters;
    QList<Song> m_songs;
    QString m_error;
    quint64 m_token = 0;   // the running load (0: none)
    quint64 m_nextToken = 1;
    QUuid m_coverResolveToken = QUuid::createUuid();
};
