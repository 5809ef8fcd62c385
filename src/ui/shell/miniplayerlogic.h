#pragma once

#include "core/player/track.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

// The arithmetic of the two mini players, kept apart from QML so it can be tested.
namespace miniplayer {

enum class TimeStyle { Remaining, Elapsed, Both };

// "%02d:%02d" of whole seconds; minutes are not limited to two digits. Non-finite or negative
// input reads as 0 and absurd values are clamped rather than overflowing.
QString formatMMSS(double seconds);

struct CapsuleLine {
    QString text;
    bool isLyric = false;
};
// The lyric line due at referenceTime when it has text, else the title ("未知歌曲" without a track).
CapsuleLine capsuleLine(const QList<LyricLine> &lyrics, double referenceTime, const std::optional<QString> &title);

// The same for the player's current lyric index (-1: none).
CapsuleLine capsuleLineAt(const QList<LyricLine> &lyrics, int index, const std::optional<QString> &title);

QString capsuleTimeText(double progress, double duration, TimeStyle style);

// A finished horizontal swipe: -1 plays the previous track, +1 the next, 0 does nothing.
int capsuleSwipe(double dx, double dy);

// The bubble's geometry on a container of size with the given safe-area insets.
struct BubbleGeometry {
    QSizeF container;
    double topInset = 0;
    double bottomInset = 0;

    static constexpr double kButtonSize = 60;
    static constexpr double kTabBarHeight = 49;
    static constexpr double kBaseBottomGap = 24;
    static constexpr double kExtraLift = 16;

    QPointF anchor() const;
    // Where a centre dropped at point comes to rest: the nearer side, within the vertical limits.
    QPointF snap(QPointF centre) const;
    // The displacement from the anchor after snapping anchor() + offset.
    QPointF clampOffset(QPointF offset) const;
};

} // namespace miniplayer
