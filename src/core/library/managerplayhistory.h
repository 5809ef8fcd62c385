#pragma once

#include "core/player/playerservices.h"

class PlayStatsManager;
class RecentPlayManager;

// Records plays in the recent-plays list and the listening statistics.
class ManagerPlayHistory final : public PlayHistoryRecorder {
public:
    ManagerPlayHistory(RecentPlayManager *recent, PlayStatsManager *stats) : m_recent(recent), m_stats(stats) {}

    void recordTrackStart(const Song &song) override;
    void recordPlayback(double seconds, const std::optional<Song> &song) override;

    // Over the app's two managers.
    static ManagerPlayHistory *shared();

private:
    RecentPlayManager *m_recent;
    PlayStatsManager *m_stats;
};
