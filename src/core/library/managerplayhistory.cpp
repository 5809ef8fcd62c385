/*
 * Forwards play events to two managers: a track start goes to both the recent list and the
 * statistics, while played seconds go to the statistics alone.
 */
#include "managerplayhistory.h"

#include "core/library/playstatsmanager.h"
#include "core/library/recentplaymanager.h"

void ManagerPlayHistory::recordTrackStart(const Song &song)
{
    m_recent->add(song);
    m_stats->recordTrackStart(song);
}

void ManagerPlayHistory::recordPlayback(double seconds, const std::optional<Song> &song)
{
    m_stats->recordPlayback(seconds, song);
}

ManagerPlayHistory *ManagerPlayHistory::shared()
{
    static ManagerPlayHistory instance(RecentPlayManager::shared(), PlayStatsManager::shared());
    return &instance;
}
