#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class Track;

// Pure texts and numbers of the player screen. Absurd inputs (NaN, infinities, 1e300) are
// clamped, never overflowed.
namespace playerformat {

// "mm:ss" of whole seconds; minutes are never folded into hours. NaN, infinities and negative
// values read "00:00"; huge values are held at the largest whole second an int holds.
QString timeText(double seconds);

// "1x", "0.75x", "1.25x": two decimals with trailing zeros and a bare point dropped.
QString rateLabel(double rate);

// The badge text of a raw quality ("128k", "320k", "flac", "flac24bit"), or the raw text itself.
QString qualityBadgeText(const QString &raw);
// The badge colour, by exact comparison of the raw text.
QColor qualityColor(const QString &raw);

// What a screen reader says for the play mode, by its raw value (the icon name).
QString playModeName(const QString &raw);

// The sleep sheet's countdown: "h:mm:ss" from one hour on, "mm:ss" below.
QString sleepCountdown(qint64 seconds);
// The more-actions row's countdown: always "mm:ss" with minutes unbounded ("90:00", "120:59").
QString sleepRowCountdown(qint64 seconds);
// Minutes and seconds of the custom wheels to a total; values outside the wheels are clamped to
// them (0…120, 0…59), so the total never overflows.
qint64 sleepCustomTotal(qint64 minutes, qint64 seconds);
int clampWheelMinutes(qint64 minutes);
int clampWheelSeconds(qint64 seconds);

// The cover's side from the window's size: 0.7 × width in portrait (less when the window is too
// low for that and the controls), 0.45 × the shorter side in landscape; 1.08 times that for the
// rounded square.
// What the upright layout needs below and above its cover (header, title, progress, buttons).
inline constexpr double kPortraitControlsHeight = 400;
// Lower windows take the side-by-side layout.
inline constexpr double kCompactHeight = 600;
double coverSide(double windowWidth, double windowHeight, bool landscape, bool roundedSquare);
// max(18, 0.1 × side).
double coverCornerRadius(double side);
// The turning cover's angle after elapsedMs: 12 degrees a second, wrapped to [0, 360).
double coverAngle(qint64 elapsedMs);

// The progress area's width: the window's width (the shorter side in landscape) minus 48.
double progressWidth(double windowWidth, double windowHeight, bool landscape);

// min(0.82 × width, 360); 0 for a width that is not a positive finite number.
double lyricLineWidth(double areaWidth);
// The index of the line that is sung at time t: the last line whose time is at or before t,
// unless the line after it starts at the same time. -1 before the first line, with no lines,
// or for a time that is not a number.
int currentLyricIndex(const QList<double> &times, double t);
// "/" followed by a zero-width space, so a long line may wrap after a slash.
QString breakableLyric(const QString &text);

// The song's share text with its "veltune://song?…" link; empty without a track.
QString shareText(const std::optional<Track> &track);
QString shareLink(const Track &track);

// Whether a window of this size shows the two-column layout: lower than kCompactHeight and not
// narrower than high.
bool isLandscape(double width, double height);
// Whether a drag of the screen that ended dy below its start closes it.
bool closesOnDrag(double dy);
// The seek fraction of a touch at x on a bar w wide, clamped to 0…1 (0 for a bar without width).
double seekFraction(double x, double width);

} // namespace playerformat
