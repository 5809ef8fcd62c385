/*
 * Maps a music source to its adapter and its address policy. The lookup returns function pointers
 * without calling them, so it creates no adapter by itself; serviceFor makes that call.
 */
#include "sourceservices.h"

#include "core/services/addresspolicy.h"
#include "core/services/kugou/kugouapiservice.h"
#include "core/services/kuwo/kuwoapiservice.h"
#include "core/services/migu/miguapiservice.h"
#include "core/services/netease/neteaseapiservice.h"
#include "core/services/qqmusic/qqmusicapiservice.h"

namespace {

// A pointer to a function returning a derived pointer does not convert to one returning the base,
// so this wrapper converts the result instead.
template <typename Adapter>
MusicSourceProtocol *sharedAdapter()
{
    return Adapter::shared();
}

} // namespace

PlatformServices platformServices(MusicSource source)
{
    switch (source) {
    case MusicSource::kuwo: return {&sharedAdapter<KuWoAPIService>, &kuwoAddressPolicy};
    case MusicSource::kugou: return {&sharedAdapter<KuGouAPIService>, &kugouAddressPolicy};
    case MusicSource::qq: return {&sharedAdapter<QQMusicAPIService>, &qqmusicAddressPolicy};
    case MusicSource::netease: return {&sharedAdapter<NetEaseAPIService>, &neteaseAddressPolicy};
    case MusicSource::migu: return {&sharedAdapter<MiguAPIService>, &miguAddressPolicy};
    }
    // A value outside the cases gets two null pointers, which serviceFor turns into nullptr.
    return {};
}

MusicSourceProtocol *serviceFor(MusicSource source)
{
    const PlatformServices services = platformServices(source);
    return services.adapter ? services.adapter() : nullptr;
}
