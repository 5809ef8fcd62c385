#pragma once

#include "core/models/musicsource.h"

#include <QString>

// Texts of the discover detail screens: pure functions, table-tested.
namespace discoverformat {

// Seconds as "MM:SS" (minutes not capped: 3600 gives "60:00"), truncated toward zero. A duration
// that is not a finite number or is negative reads "00:00"; a huge one is clamped, never overflows.
QString durationText(double seconds);

// "artist - album" (an empty album leaves "artist - ").
QString songSubtitle(const QString &artist, const QString &album);

// "artist · KW": the artist and the upper-case code of the song's platform.
QString recentSubtitle(const QString &artist, MusicSource source);

// "编辑精选 · 12 首歌曲" on a platform playlist, "100 首歌曲" on a rank list.
QString playlistCountText(int count);
QString rankListCountText(int count);

} // namespace discoverformat
