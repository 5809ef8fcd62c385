/*
 * Defines the player's log category, with debug output off by default.
 */
#include "playerlog.h"

Q_LOGGING_CATEGORY(lcPlayer, "tavrin.core.player", QtInfoMsg)
