#include "playerscreenservices.h"

#include "core/library/downloadmanager.h"
#include "core/library/favoritesmanager.h"
#include "core/models/audioquality.h"
#include "core/player/audioplayer.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "shellcontext.h"

#include <optional>

namespace {
std::optional<PlayerScreenServices> s_installed;
}

PlayerScreenServices PlayerScreenServices::current()
{
    if (s_installed)
        return *s_installed;
    PlayerScreenServices services;
    services.player = shellcontext::player();
    services.quality = AudioQualityManager::shared();
    services.favorites = FavoritesManager::shared();
    services.downloads = DownloadManager::shared();
    services.settings = SettingsStore::shared();
    services.clock = Clock::system();
    return services;
}

void PlayerScreenServices::installForTesting(const PlayerScreenServices *services)
{
    if (services)
        s_installed = *services;
    else
        s_installed.reset();
}
