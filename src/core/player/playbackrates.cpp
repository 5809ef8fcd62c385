/*
 * Reads arbitrary rate and skip values into the ranges the player accepts. The cycling in next()
 * builds on normalized(), so both agree on which offered rate a value stands for.
 */
#include "playbackrates.h"

#include <algorithm>
#include <cmath>

namespace playbackrate {

const QList<double> &supported()
{
    static const QList<double> rates{0.75, 1.0, 1.25, 1.5, 2.0};
    return rates;
}

double normalized(double rate)
{
    // NaN is caught first because its comparisons are all false and the search below could not
    // rank it.
    const double clamped = std::isnan(rate) ? 2.0 : std::max(0.5, std::min(2.0, rate));
    const auto &rates = supported();
    double nearest = rates.first();
    for (double r : rates) {
        if (std::abs(r - clamped) < std::abs(nearest - clamped))
            nearest = r;
    }
    // The margin sits just above 0.05 so floating-point error cannot exclude 1.3, which becomes
    // 1.25; 1.1 is 0.1 from 1.0 and stays 1.1.
    if (std::abs(nearest - clamped) <= 0.051)
        return nearest;
    return std::round(clamped * 100.0) / 100.0;
}

double next(double rate)
{
    QList<double> sorted = supported();
    std::sort(sorted.begin(), sorted.end());
    if (sorted.isEmpty())
        return 1.0;
    const double current = normalized(rate);
    for (double r : sorted) {
        // Starting from the normalized value, 1.24 counts as 1.25 and moves on to 1.5, while 2.0
        // finds nothing faster and wraps to 0.75.
        if (r > current + 0.001)
            return r;
    }
    return sorted.first();
}

double normalizedSkipInterval(double seconds)
{
    if (std::isnan(seconds))
        return 60.0;
    return std::max(5.0, std::min(60.0, std::round(seconds)));
}

} // namespace playbackrate
