#include "audioplayer.h"

AudioPlayer *AudioPlayer::shared()
{
    static AudioPlayer *const instance = new AudioPlayer(productionDependencies());
    return instance;
}
