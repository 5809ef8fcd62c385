#pragma once

#include "core/library/playstatsmanager.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <utility>

// The settings tools' decisions as plain functions: the health test's download probe and quality
// labels, the report's durations and week, the local library's names.
namespace healthlogic {

// The one search keyword of every health test (a singer's name).
inline const QString kTestKeyword = QStringLiteral("周杰伦");

// The given quality display names without repeats, lowest quality first; unknown names last.
QStringList orderedQualityLabels(const QStringList &labels);

// Whether an answer to the probe is the start of an audio file: a 2xx status, no text or markup
// (an HTML page fails whatever its size), and an audio or octet-stream media type or, without
// one, the first bytes of a known audio format.
bool probePasses(int status, const QByteArray &contentType, const QByteArray &body);
// The first bytes begin a known audio container or stream.
bool hasAudioSignature(const QByteArray &body);

// "03-07 14:05:09": month, day and 24-hour time in local time.
QString formatCheckTime(const QDateTime &when);

} // namespace healthlogic

namespace reportlogic {

// "1h 1m", "59m": whole hours and minutes, seconds dropped; negative and absurd values clamped.
QString formatDuration(double seconds);

struct Period {
    double seconds = 0;
    qint64 playStarts = 0;
};
// The listening of the calendar week (Monday to Sunday) that holds today, from the day entries.
Period weekTotals(const QList<PlayStatsManager::DayStat> &days, const QDate &today);

} // namespace reportlogic
