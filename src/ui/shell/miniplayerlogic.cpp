/*
 * Works out what the mini players display and where the bubble rests, from plain values and
 * without state. Times and lyrics become strings, a drag becomes a track step, and BubbleGeometry
 * turns a drop point into a resting point.
 */
#include "miniplayerlogic.h"

#include <cmath>

namespace miniplayer {

QString formatMMSS(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Ten million hours is far beyond any track and keeps the integer arithmetic safe.
    seconds = std::min(seconds, 36e9);
    // Fractions are dropped: 125.9 becomes 125 and shows as 02:05.
    const qint64 s = qint64(std::floor(seconds));
    return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

CapsuleLine capsuleLine(const QList<LyricLine> &lyrics, double referenceTime, const std::optional<QString> &title)
{
    const double t = std::max(0.0, std::isfinite(referenceTime) ? referenceTime : 0.0);
    // Going backwards finds the last line begun by t, provided the list is in time order. A blank
    // line there ends the search, so the title shows instead of an older lyric.
    for (auto it = lyrics.crbegin(); it != lyrics.crend(); ++it) {
        if (it->time <= t) {
            if (!it->content.trimmed().isEmpty())
                return {it->content, true};
            break;
        }
    }
    return {title.value_or(QStringLiteral("未知歌曲")), false};
}

CapsuleLine capsuleLineAt(const QList<LyricLine> &lyrics, int index, const std::optional<QString> &title)
{
    if (index >= 0 && index < lyrics.size() && !lyrics.at(index).content.trimmed().isEmpty())
        return {lyrics.at(index).content, true};
    return {title.value_or(QStringLiteral("未知歌曲")), false};
}

QString capsuleTimeText(double progress, double duration, TimeStyle style)
{
    const double elapsed = std::max(0.0, std::isfinite(progress) ? progress : 0.0);
    const double total = std::max(0.0, std::isfinite(duration) ? duration : 0.0);
    const double remaining = std::max(0.0, total - elapsed);
    switch (style) {
    case TimeStyle::Remaining: return u'-' + formatMMSS(remaining);
    case TimeStyle::Elapsed: return formatMMSS(elapsed);
    case TimeStyle::Both: return formatMMSS(elapsed) + u'/' + formatMMSS(total);
    }
    return {};
}

int capsuleSwipe(double dx, double dy)
{
    // The drag must exceed 50 and be more across than down: (-80, 30) gives 1, (80, 90) gives 0.
    if (std::abs(dx) <= 50 || std::abs(dy) >= std::abs(dx))
        return 0;
    return dx > 0 ? -1 : 1;
}

QPointF BubbleGeometry::anchor() const
{
    return {container.width() - kButtonSize / 2 - 24,
            container.height() - (bottomInset + kTabBarHeight + kBaseBottomGap + kExtraLift) - kButtonSize / 2};
}

QPointF BubbleGeometry::snap(QPointF centre) const
{
    const double w = container.width();
    const double h = container.height();
    const double x = centre.x() < w / 2 ? kButtonSize / 2 + 12 : w - (kButtonSize / 2 + 12);
    const double upper = topInset + kButtonSize / 2 + 8;
    const double lower = h - (bottomInset + kTabBarHeight + 8 + kExtraLift) - kButtonSize / 2;
    // In a 400 by 800 container without insets, x becomes 42 or 358 and y stays within 38 to 697.
    // If the container is too short for both limits, the lower one wins.
    const double y = std::min(std::max(centre.y(), upper), lower);
    return {x, y};
}

QPointF BubbleGeometry::clampOffset(QPointF offset) const
{
    const QPointF a = anchor();
    // Snapping applies to a zero offset too: at width 400 the anchor's x of 346 moves to 358,
    // giving 12.
    return snap(a + offset) - a;
}

} // namespace miniplayer
