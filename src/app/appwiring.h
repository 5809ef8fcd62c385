#pragma once

// Hands each of the app's shared managers its neighbours (player, adapters, downloads, the
// Orvek source, the QQMusic lyric decoder). Safe to call more than once; the first call wires.
namespace appwiring {
void wireSharedServices();
} // namespace appwiring
