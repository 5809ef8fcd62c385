#pragma once

#include <QList>

// The playback rates the player offers and how a stored or requested value is read.
namespace playbackrate {

const QList<double> &supported();   // 0.75, 1.0, 1.25, 1.5, 2.0
// Clamped to 0.5...2 and snapped to an offered rate when within 0.051 of it (NaN reads as 2).
double normalized(double rate);
// The offered rate after rate, wrapping to the slowest.
double next(double rate);
// Seconds of a remote skip: whole seconds in 5...60 (NaN reads as 60).
double normalizedSkipInterval(double seconds);

} // namespace playbackrate
