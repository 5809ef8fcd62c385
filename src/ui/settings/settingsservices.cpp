/*
 * Holds the replaceable seek cache and opener; while one is null, its production counterpart
 * serves instead.
 */
#include "settingsservices.h"

#include "core/player/seekcache.h"
#include "settingslogic.h"

#include <QDesktopServices>

namespace {
SeekCacheManager *s_cache = nullptr;
settingsservices::Opener s_opener;
} // namespace

namespace settingsservices {

SeekCacheManager *seekCache()
{
    return s_cache ? s_cache : SeekCacheManager::shared();
}

bool openExternally(const QUrl &url)
{
    // Tested before either opener, so an installed one meets the same refusals; true means handed
    // over, whatever the desktop answered.
    if (!settingslogic::isOpenableAddress(url))
        return false;
    if (s_opener)
        s_opener(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void installForTesting(SeekCacheManager *cache, Opener opener)
{
    s_cache = cache;
    s_opener = std::move(opener);
}

} // namespace settingsservices
