/*
 * Stateless conversions from player values to the texts, colours and measures shown on the player
 * screen. Times and sizes are first brought into a finite range and only then divided, scaled or
 * narrowed to an integer, so the order inside each function matters. The share text is built in
 * two steps: shareLink() escapes the track's fields into a link and shareText() wraps it in a
 * message.
 */
#include "playerformat.h"

#include "core/models/audioqualitymanager.h"
#include "core/player/track.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace playerformat {

namespace {

// Fractions are cut off, not rounded: 59.9 gives 59. The limit is applied while the value is still
// a double, because converting an out-of-range double to an integer is undefined.
qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    constexpr double kMax = double(std::numeric_limits<int>::max());
    return qint64(std::min(std::trunc(seconds), kMax));
}

QString twoDigits(qint64 minutes, qint64 seconds)
{
    return QString::asprintf("%02lld:%02lld", minutes, seconds);
}

QString encoded(const QString &value)
{
    // Everything but the unreserved characters is escaped, so "&", "=", "+", "#" and "?"
    // read back unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString timeText(double seconds)
{
    const qint64 n = wholeSeconds(seconds);
    return twoDigits(n / 60, n % 60);
}

QString rateLabel(double rate)
{
    if (!std::isfinite(rate))
        rate = 1.0;
    rate = std::clamp(rate, -1e6, 1e6);
    QString text = QString::asprintf("%.2f", rate);
    // The test for a point stops the loop once the decimals are gone, so zeros of the whole part
    // survive: "0.50" becomes "0.5", and "10.00" becomes "10", not "1".
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text + u'x';
}

QString qualityBadgeText(const QString &raw)
{
    if (const auto quality = AudioQualityManager::fromRawValue(raw))
        return AudioQualityManager::displayName(*quality);
    return raw;
}

QString playModeName(const QString &raw)
{
    if (raw == u"arrow.right")
        return QStringLiteral("顺序播放");
    if (raw == u"repeat")
        return QStringLiteral("列表循环");
    if (raw == u"repeat.1")
        return QStringLiteral("单曲循环");
    if (raw == u"shuffle")
        return QStringLiteral("随机播放");
    // An unknown mode gives an empty name rather than its raw icon name.
    return QString();
}

QColor qualityColor(const QString &raw)
{
    if (raw == u"flac24bit")
        return QColor::fromRgbF(0.85f, 0.65f, 0.13f);
    if (raw == u"flac")
        return QColor(175, 82, 222);
    if (raw == u"320k")
        return QColor(0, 122, 255);
    // Other qualities, "128k" and unknown texts among them, share this grey.
    return QColor(142, 142, 147);
}

QString sleepCountdown(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    const qint64 hours = s / 3600;
    // 3599 reads "59:59" and 3600 reads "1:00:00"; the hour has no leading zero.
    if (hours > 0)
        return QString::asprintf("%lld:%02lld:%02lld", hours, (s % 3600) / 60, s % 60);
    return twoDigits((s % 3600) / 60, s % 60);
}

QString sleepRowCountdown(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    return twoDigits(s / 60, s % 60);
}

int clampWheelMinutes(qint64 minutes)
{
    // Clamped as 64 bits before the cast, so a huge value ends at 120 instead of wrapping round.
    return int(std::clamp<qint64>(minutes, 0, 120));
}

int clampWheelSeconds(qint64 seconds)
{
    return int(std::clamp<qint64>(seconds, 0, 59));
}

qint64 sleepCustomTotal(qint64 minutes, qint64 seconds)
{
    return qint64(clampWheelMinutes(minutes)) * 60 + clampWheelSeconds(seconds);
}

double coverSide(double windowWidth, double windowHeight, bool landscape, bool roundedSquare)
{
    // std::clamp passes NaN through, so finiteness is tested first; a size that is not finite
    // counts as 0.
    const auto sane = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 100000.0) : 0.0; };
    const double w = sane(windowWidth);
    const double h = sane(windowHeight);
    // Upright, the cover gives way first when the window is low: the title, progress and
    // buttons below it keep their room.
    const double base = landscape ? 0.45 * std::min(w, h) : std::max(0.0, std::min(0.7 * w, h - kPortraitControlsHeight));
    // A portrait window of 400 x 800 gives min(280, 400) = 280, or 302.4 for the rounded square.
    // At 400 x 600 only 200 is left above the controls' share, so the side is 200.
    return roundedSquare ? base * 1.08 : base;
}

double coverCornerRadius(double side)
{
    // The lower bound of 18 applies up to a side of 180; a side of 300 gives 30.
    return std::max(18.0, 0.1 * (std::isfinite(side) ? side : 0.0));
}

double coverAngle(qint64 elapsedMs)
{
    // One turn every 30 s: 30000 ms per 360 degrees.
    const qint64 inTurn = ((elapsedMs % 30000) + 30000) % 30000;
    return double(inTurn) * 360.0 / 30000.0;
}

double progressWidth(double windowWidth, double windowHeight, bool landscape)
{
    const auto sane = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 100000.0) : 0.0; };
    const double base = landscape ? std::min(sane(windowWidth), sane(windowHeight)) : sane(windowWidth);
    return std::max(0.0, base - 48);
}

double lyricLineWidth(double areaWidth)
{
    if (!std::isfinite(areaWidth) || areaWidth <= 0)
        return 0;
    // The limit of 360 takes over at an area width of about 439.
    return std::min(0.82 * areaWidth, 360.0);
}

// The times must be in ascending order, as the binary search relies on it.
int currentLyricIndex(const QList<double> &times, double t)
{
    if (std::isnan(t) || times.isEmpty())
        return -1;
    // A negative time counts as the start, so a line at 0 is found for it.
    t = std::max(0.0, t);
    // upper_bound gives the first line after t, and the one before it is being sung. With times 0,
    // 5, 5, 9 and t = 5 it points at index 3, so the result is 2, the later of the two equal
    // lines. If the first line is still ahead, it points at index 0 and the result is -1.
    const auto after = std::upper_bound(times.cbegin(), times.cend(), t);
    return int(after - times.cbegin()) - 1;
}

QString breakableLyric(const QString &text)
{
    QString out = text;
    out.replace(u'/', QStringLiteral("/\u200B"));
    return out;
}

QString shareLink(const Track &track)
{
    // The custom id wins when it is set and not empty; otherwise the track's UUID is written in
    // upper case without braces.
    const QString id = track.customId() && !track.customId()->isEmpty()
        ? *track.customId()
        : track.id().toString(QUuid::WithoutBraces).toUpper();
    QString link = QStringLiteral("veltune://song?id=") + encoded(id)
        + QStringLiteral("&name=") + encoded(track.name())
        + QStringLiteral("&artist=") + encoded(track.artist());
    // A missing value leaves the bare key without "=", which keeps it apart from a value that is
    // present but empty ("&source=").
    link += track.source() ? QStringLiteral("&source=") + encoded(*track.source()) : QStringLiteral("&source");
    link += track.coverUrl() ? QStringLiteral("&cover=") + encoded(*track.coverUrl()) : QStringLiteral("&cover");
    return link;
}

QString shareText(const std::optional<Track> &track)
{
    if (!track)
        return {};
    return QStringLiteral("🎵 我在 Veltune 听到一首好歌：\n") + track->name() + QStringLiteral(" - ")
        + track->artist() + QStringLiteral("\n\n点击链接收听 👇\n") + shareLink(*track);
}

bool isLandscape(double width, double height)
{
    // Chosen by height: a window too low for the upright layout, never a wide one as such (a
    // maximised window keeps the lyric page).
    return std::isfinite(width) && std::isfinite(height) && height < kCompactHeight && width >= height;
}

bool closesOnDrag(double dy)
{
    // Strictly more than 120: a drag of exactly 120, or an upward one with a negative dy, leaves
    // the screen open.
    return std::isfinite(dy) && dy > 120;
}

double seekFraction(double x, double width)
{
    if (!std::isfinite(x) || !std::isfinite(width) || width <= 0)
        return 0;
    return std::clamp(x / width, 0.0, 1.0);
}

} // namespace playerformat
