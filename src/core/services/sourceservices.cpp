#include "sourceservices.h"

#include "core/services/kugou/kugouapiservice.h"
#include "core/services/kuwo/kuwoapiservice.h"
#include "core/services/migu/miguapiservice.h"
#include "core/services/netease/neteaseapiservice.h"
#include "core/services/qqmusic/qqmusicapiservice.h"

MusicSourceProtocol *serviceFor(MusicSource source)
{
    switch (source) {
    case MusicSource::kuwo: return KuWoAPIService::shared();
    case MusicSource::kugou: return KuGouAPIService::shared();
    case MusicSource::qq: return QQMusicAPIService::shared();
    case MusicSource::netease: return NetEaseAPIService::shared();
    case MusicSource::migu: return MiguAPIService::shared();
    }
    return nullptr;
}
