#pragma once

#include <QLoggingCategory>

// The player's log ("tavrin.core.player").
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)
