/*
 * Plain decisions for the health test and the listening report; nothing here keeps state between
 * calls. On the health side, a probe answer is judged by status, then by declared type and leading
 * bytes, and quality labels are put in a fixed order. On the report side, seconds become short
 * text and day entries are summed into a week. The helpers in the unnamed namespace serve only the
 * probe check.
 */
#include "toolslogic.h"

#include "core/models/audioqualitymanager.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace healthlogic {

QStringList orderedQualityLabels(const QStringList &labels)
{
    QStringList reference;
    for (auto q : AudioQualityManager::allCases())
        reference << AudioQualityManager::displayName(q);
    QStringList unique;
    for (const QString &label : labels) {
        if (!unique.contains(label))
            unique << label;
    }
    // A label missing from the reference gets the rank after its last entry; indexOf's -1 would
    // put it first. Such labels share one rank, so the stable sort keeps their given order.
    auto rank = [&reference](const QString &label) {
        const qsizetype i = reference.indexOf(label);
        return i < 0 ? reference.size() : i;
    };
    std::stable_sort(unique.begin(), unique.end(),
                     [&rank](const QString &a, const QString &b) { return rank(a) < rank(b); });
    return unique;
}

namespace {

// Drops parameters and case, so "Audio/MPEG; x=1" becomes "audio/mpeg" and the lower-case
// comparisons below match.
QByteArray mediaType(const QByteArray &contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

bool isTextType(const QByteArray &type)
{
    return type.startsWith("text/") || type.contains("html") || type.contains("json") || type.contains("xml")
           || type.contains("javascript");
}

// A page, an error document or a JSON answer, whatever its declared type says.
bool looksLikeMarkup(const QByteArray &body)
{
    qsizetype i = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < body.size() && (body.at(i) == ' ' || body.at(i) == '\t' || body.at(i) == '\r' || body.at(i) == '\n'))
        ++i;
    // An empty or blank body is not markup, which leaves the verdict to the media type and
    // signature.
    if (i >= body.size())
        return false;
    const char c = body.at(i);
    return c == '<' || c == '{' || c == '[';
}

} // namespace

bool hasAudioSignature(const QByteArray &body)
{
    // mid() past the end gives a shorter array, so a short body fails the comparison instead of
    // being read out of range.
    auto at = [&body](qsizetype offset, const char *magic) {
        return body.mid(offset, qsizetype(qstrlen(magic))) == magic;
    };
    if (body.size() < 4)
        return false;
    const auto b0 = quint8(body.at(0));
    const auto b1 = quint8(body.at(1));
    return at(0, "ID3") || at(0, "fLaC") || at(0, "OggS") || at(0, "MAC ") || at(0, "wvpk")
           || (at(0, "RIFF") && at(8, "WAVE")) || (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
           || at(4, "ftyp") || at(0, "\x30\x26\xB2\x75")
           // An MPEG audio frame or an ADTS (AAC) header: eleven set sync bits.
           || (b0 == 0xFF && (b1 & 0xE0) == 0xE0);
}

bool probePasses(int status, const QByteArray &contentType, const QByteArray &body)
{
    if (status < 200 || status > 299)
        return false;
    const QByteArray type = mediaType(contentType);
    // Must come before the audio type is accepted: a JSON error sent as audio/mpeg is refused
    // here.
    if (isTextType(type) || looksLikeMarkup(body))
        return false;
    if (type.contains("audio/") || type.contains("octet-stream"))
        return true;
    return hasAudioSignature(body);
}

QString formatCheckTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss"));
}

} // namespace healthlogic

namespace reportlogic {

QString formatDuration(double seconds)
{
    // A hundred million hours is past any real listening; beyond it (and for NaN) clamp.
    constexpr double kLimit = 360'000'000'000.0;
    // NaN is handled first because clamp would return it unchanged, and the range is cut before
    // the cast, which is undefined for values qint64 can't hold. For example, 7325.9 truncates to
    // 7325 and gives "2h 2m".
    double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLimit);
    const auto total = qint64(std::trunc(clamped));
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    if (hours > 0)
        return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    return QStringLiteral("%1m").arg(minutes);
}

Period weekTotals(const QList<PlayStatsManager::DayStat> &days, const QDate &today)
{
    Period period;
    if (!today.isValid())
        return period;
    // dayOfWeek() is 1 for Monday, so a Wednesday (3) steps back two days.
    const QString first = today.addDays(1 - today.dayOfWeek()).toString(QStringLiteral("yyyy-MM-dd"));
    const QString last = today.toString(QStringLiteral("yyyy-MM-dd"));
    for (const auto &day : days) {
        // Day keys are ISO dates, so text order is date order.
        if (day.id >= first && day.id <= last) {
            // One NaN or infinity would spoil the whole sum; that day's play starts still count.
            if (std::isfinite(day.listenedSeconds) && day.listenedSeconds > 0)
                period.seconds += day.listenedSeconds;
            period.playStarts += std::max<qint64>(0, day.playStarts);
        }
    }
    return period;
}

} // namespace reportlogic
