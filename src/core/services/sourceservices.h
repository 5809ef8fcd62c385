#pragma once

#include "core/models/musicsource.h"

class MusicSourceProtocol;

// The adapter of a platform (its shared instance); nullptr while a platform has none.
MusicSourceProtocol *serviceFor(MusicSource source);
