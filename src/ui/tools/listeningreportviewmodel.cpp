/*
 * Formats the play statistics into display text each time a property is read, keeping no copy of
 * the figures. Four change signals of the manager are merged into reportChanged, the notifier of
 * every property here, so one change makes bindings read them all again. Without a manager the
 * getters give zero figures and empty lists.
 */
#include "listeningreportviewmodel.h"

#include "appservices.h"
#include "core/library/playstatsmanager.h"
#include "platform/dispatch/clock.h"
#include "toolslogic.h"

ListeningReportViewModel::ListeningReportViewModel(QObject *parent)
    : ListeningReportViewModel(AppServices::instance().playStats,
                               AppServices::instance().clock ? AppServices::instance().clock : Clock::system(), parent)
{
}

ListeningReportViewModel::ListeningReportViewModel(PlayStatsManager *stats, Clock *clock, QObject *parent)
    : QObject(parent), m_stats(stats), m_clock(clock ? clock : Clock::system())
{
    // Getters test m_stats again, since the QPointer also turns null when the manager is destroyed
    // later.
    if (!m_stats)
        return;
    // The loop compiles because all four signals share one member pointer type; a signal with
    // other parameters would need its own connect.
    for (auto signal : {&PlayStatsManager::totalListenSecondsChanged, &PlayStatsManager::totalPlayStartsChanged,
                        &PlayStatsManager::songStatsChanged, &PlayStatsManager::dayStatsChanged})
        connect(m_stats, signal, this, &ListeningReportViewModel::reportChanged);
}

QString ListeningReportViewModel::headerLine() const
{
    // The local date decides which week is meant, so the week turns at the user's midnight and not
    // at UTC's.
    const auto week = m_stats ? reportlogic::weekTotals(m_stats->dayStats(), m_clock->now().toLocalTime().date())
                              : reportlogic::Period{};
    return QStringLiteral("总时长 %1 · 播放 %2 次").arg(reportlogic::formatDuration(week.seconds)).arg(week.playStarts);
}

QString ListeningReportViewModel::totalTimeText() const
{
    return reportlogic::formatDuration(m_stats ? m_stats->totalListenSeconds() : 0.0);
}

QString ListeningReportViewModel::playCountText() const
{
    return QString::number(m_stats ? m_stats->totalPlayStarts() : 0);
}

QString ListeningReportViewModel::songCountText() const
{
    // The figure is the length of the ranking requested with kSongCountLimit (200), not a separate
    // total from the manager. The visible list asks with kTopLimit (8).
    return QString::number(m_stats ? m_stats->topSongs(kSongCountLimit).size() : 0);
}

QVariantList ListeningReportViewModel::topSongs() const
{
    QVariantList rows;
    if (!m_stats)
        return rows;
    const auto songs = m_stats->topSongs(kTopLimit);
    for (qsizetype i = 0; i < songs.size(); ++i) {
        // Rank is the position in the manager's order, so index 0 gives "#1" and two songs with
        // equal times still get different ranks.
        rows << QVariantMap{{QStringLiteral("rank"), QStringLiteral("#%1").arg(i + 1)},
                            {QStringLiteral("name"), songs.at(i).name},
                            {QStringLiteral("artist"), songs.at(i).artist},
                            {QStringLiteral("time"), reportlogic::formatDuration(songs.at(i).listenedSeconds)}};
    }
    return rows;
}

QVariantList ListeningReportViewModel::topArtists() const
{
    QVariantList rows;
    if (!m_stats)
        return rows;
    const auto artists = m_stats->topArtists(kTopLimit);
    for (qsizetype i = 0; i < artists.size(); ++i) {
        // The artist goes under "name" here, while a song row keeps "artist" for its second text.
        rows << QVariantMap{{QStringLiteral("rank"), QStringLiteral("#%1").arg(i + 1)},
                            {QStringLiteral("name"), artists.at(i).artist},
                            {QStringLiteral("detail"), QStringLiteral("%1次 · %2")
                                                           .arg(artists.at(i).listens)
                                                           .arg(reportlogic::formatDuration(artists.at(i).seconds))}};
    }
    return rows;
}
