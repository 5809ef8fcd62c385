#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Clock;
class PlayStatsManager;

// "听歌报告": the listening statistics as texts, rebuilt on every change of the statistics. The
// header card shows this calendar week (Monday to today) from the per-day figures, as its title
// says; the three cards and the lists are all-time. Main thread.
class ListeningReportViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY reportChanged FINAL)
    Q_PROPERTY(QString totalTimeText READ totalTimeText NOTIFY reportChanged FINAL)
    Q_PROPERTY(QString playCountText READ playCountText NOTIFY reportChanged FINAL)
    Q_PROPERTY(QString songCountText READ songCountText NOTIFY reportChanged FINAL)
    // Maps of rank ("#1"), name, artist and time.
    Q_PROPERTY(QVariantList topSongs READ topSongs NOTIFY reportChanged FINAL)
    // Maps of rank, name and detail ("12次 · 1h 5m").
    Q_PROPERTY(QVariantList topArtists READ topArtists NOTIFY reportChanged FINAL)
public:
    static constexpr int kTopLimit = 8;
    static constexpr int kSongCountLimit = 200;

    explicit ListeningReportViewModel(QObject *parent = nullptr);   // QML: the app's parts
    ListeningReportViewModel(PlayStatsManager *stats, Clock *clock, QObject *parent = nullptr);

    QString headerLine() const;
    QString totalTimeText() const;
    QString playCountText() const;
    QString songCountText() const;
    QVariantList topSongs() const;
    QVariantList topArtists() const;

Q_SIGNALS:
    void reportChanged();

private:
    QPointer<PlayStatsManager> m_stats;
    Clock *m_clock;
};
