/*
 * Builds the display texts for durations, subtitles and song counts, without any state.
 */
#include "discoverformat.h"

#include <cmath>

namespace discoverformat {

namespace {
// About 68 years: far above any song, and small enough that minutes fit every integer type used.
constexpr double kMaxSeconds = 2147483647.0;
} // namespace

QString durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("00:00");
    // The clamp comes before the cast because converting a double beyond the range of qint64 is
    // undefined. 245.9 is cut to 245, giving 4 and 5, so "04:05"; the width of 2 is a minimum, so
    // 6000 gives "100:00".
    const qint64 whole = qint64(std::trunc(std::min(seconds, kMaxSeconds)));
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString songSubtitle(const QString &artist, const QString &album)
{
    return artist + QStringLiteral(" - ") + album;
}

QString recentSubtitle(const QString &artist, MusicSource source)
{
    return artist + QStringLiteral(" · ") + musicsource::rawValue(source).toUpper();
}

QString playlistCountText(int count)
{
    return QStringLiteral("编辑精选 · ") + rankListCountText(count);
}

QString rankListCountText(int count)
{
    return QString::number(count) + QStringLiteral(" 首歌曲");
}

} // namespace discoverformat
