#include "sourceservices.h"

#include "core/services/migu/miguapiservice.h"
#include "core/services/netease/neteaseapiservice.h"

MusicSourceProtocol *serviceFor(MusicSource source)
{
    switch (source) {
    case MusicSource::migu: return MiguAPIService::shared();
    case MusicSource::netease: return NetEaseAPIService::shared();
    case MusicSource::kuwo:
    case MusicSource::kugou:
    case MusicSource::qq:
        return nullptr;
    }
    return nullptr;
}
