#include "core/services/discovery/leaderboardservice.h"
#include "core/services/discovery/sourcemanager.h"

SourceManager *sharedSourceManager()
{
    return SourceManager::shared();
}

LeaderboardService *sharedLeaderboardService()
{
    return LeaderboardService::shared();
}
