/*
 * Hands out the player screen's managers: the installed set if there is one, otherwise the
 * pointers AppServices holds at the time of the call.
 */
#include "playerscreenservices.h"

#include "appservices.h"

#include <optional>

namespace {
// A copy of the struct, so the caller's own may go; the managers it points to must stay alive.
std::optional<PlayerScreenServices> s_installed;
}

PlayerScreenServices PlayerScreenServices::current()
{
    if (s_installed)
        return *s_installed;
    const AppServices &app = AppServices::instance();
    PlayerScreenServices services;
    services.player = app.player;
    services.quality = app.quality;
    services.favorites = app.favorites;
    services.downloads = app.downloads;
    services.settings = app.settings;
    services.clock = app.clock;
    return services;
}

void PlayerScreenServices::installForTesting(const PlayerScreenServices *services)
{
    if (services)
        s_installed = *services;
    else
        s_installed.reset();
}
