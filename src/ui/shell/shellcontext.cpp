/*
 * Hands out the test's player while one is set, otherwise the shared one; null restores the
 * latter.
 */
#include "shellcontext.h"

#include "core/player/audioplayer.h"

namespace {
AudioPlayer *s_testPlayer = nullptr;
}

namespace shellcontext {

AudioPlayer *player()
{
    return s_testPlayer ? s_testPlayer : AudioPlayer::shared();
}

void setPlayerForTesting(AudioPlayer *player)
{
    s_testPlayer = player;
}

} // namespace shellcontext
