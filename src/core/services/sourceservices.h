#pragma once

#include "core/models/musicsource.h"

class MusicSourceProtocol;
struct PlatformAddressPolicy;

// What a platform has in code: its adapter (the shared instance) and how its streams are opened.
// The data of the platform is its row in core/models (musicsource::row).
struct PlatformServices {
    MusicSourceProtocol *(*adapter)() = nullptr;
    const PlatformAddressPolicy &(*addressPolicy)() = nullptr;
};

// The one switch over the platforms above core/models; tst_sourceservices checks it covers every row.
PlatformServices platformServices(MusicSource source);

// The adapter of a platform (its shared instance); nullptr while a platform has none.
MusicSourceProtocol *serviceFor(MusicSource source);
