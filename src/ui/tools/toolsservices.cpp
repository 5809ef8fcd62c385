/*
 * Hands out the adapters and the local library, preferring two file-wide overrides and falling
 * back to the shared production objects. The overrides are read on each call, so a change reaches
 * later calls but not pointers already handed out.
 */
#include "toolsservices.h"

#include "core/services/kugou/kugouapiservice.h"
#include "core/services/kuwo/kuwoapiservice.h"
#include "core/services/migu/miguapiservice.h"
#include "core/services/netease/neteaseapiservice.h"
#include "core/services/qqmusic/qqmusicapiservice.h"
#include "locallibrarymanager.h"

namespace toolsservices {
namespace {
NativeLookup g_natives;
LocalLibraryManager *g_library = nullptr;
} // namespace

QList<SourceHealthCenterViewModel::NativeService> nativeServices()
{
    if (g_natives)
        return g_natives();
    return {{QStringLiteral("kw"), QStringLiteral("小蜗音乐"), KuWoAPIService::shared()},
            {QStringLiteral("kg"), QStringLiteral("小枸音乐"), KuGouAPIService::shared()},
            {QStringLiteral("tx"), QStringLiteral("小秋音乐"), QQMusicAPIService::shared()},
            {QStringLiteral("wy"), QStringLiteral("小芸音乐"), NetEaseAPIService::shared()},
            {QStringLiteral("mg"), QStringLiteral("小蜜音乐"), MiguAPIService::shared()}};
}

LocalLibraryManager *localLibrary()
{
    return g_library ? g_library : LocalLibraryManager::shared();
}

void installForTesting(NativeLookup natives, LocalLibraryManager *library)
{
    // Both are replaced together, so a null argument restores that one's production object. The
    // library pointer is only borrowed and is not deleted here.
    g_natives = std::move(natives);
    g_library = library;
}

} // namespace toolsservices
