#pragma once

class AudioPlayer;
class PlayerAppearanceManager;

// Which player the shell's view models talk to: the app's own, or one a test installs.
namespace shellcontext {
AudioPlayer *player();
void setPlayerForTesting(AudioPlayer *player);
} // namespace shellcontext
