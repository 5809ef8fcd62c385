#include "core/services/discovery/sourcemanager.h"

SourceManager *sharedSourceManager()
{
    return SourceManager::shared();
}
