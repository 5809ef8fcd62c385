/*
 * Reaches the shared source manager and rank list service through plain functions.
 */
#include "core/services/discovery/ranklistservice.h"
#include "core/services/discovery/sourcemanager.h"

SourceManager *sharedSourceManager()
{
    return SourceManager::shared();
}

RankListService *sharedRankListService()
{
    return RankListService::shared();
}
