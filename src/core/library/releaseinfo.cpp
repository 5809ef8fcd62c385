// The release record and the version rules of the update checker. The text clean-ups here run
// on text from outside, so each is a single left-to-right pass instead of a backtracking pattern.
#include "releasetext.h"
#include "updatechecker.h"

#include <QRegularExpression>

namespace releasetext {
namespace {

// Carriage return and line feed each count as a break of their own, so perLine() sees an empty
// line between them and copies both through unchanged.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Applies fn to each line (without its break); fn appends the line's new text to out.
template <typename Fn>
QString perLine(const QString &text, Fn fn)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    const qsizetype n = text.size();
    // The test is <= so that an empty last line is handled too: "a" plus a line feed calls fn for
    // "a" and then for the empty text after the break. The loop ends because start moves past end
    // each time.
    while (start <= n) {
        qsizetype end = start;
        while (end < n && !isLineBreak(text.at(end)))
            ++end;
        fn(QStringView(text).sliced(start, end - start), out);
        if (end < n)
            out.append(text.at(end));
        start = end + 1;
    }
    return out;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

QString unwrapLinks(const QString &text)
{
    // "[label](target)" within one line -> "label"
    return perLine(text, [](QStringView line, QString &out) {
        qsizetype i = 0;
        while (i < line.size()) {
            if (line.at(i) != u'[') {
                out.append(line.at(i++));
                continue;
            }
            // The label runs up to the first "](" and may itself contain "[": "[a[b](c)" becomes
            // "a[b".
            const qsizetype mid = line.indexOf(u"](", i + 1);
            const qsizetype close = mid < 0 ? -1 : line.indexOf(u')', mid + 2);
            if (close < 0) {   // no later "[" on this line can match either
                out.append(line.sliced(i));
                return;
            }
            out.append(line.sliced(i + 1, mid - i - 1));
            i = close + 1;
        }
    });
}

QString unwrapInlineCode(const QString &text)
{
    // "`code`" within one line -> "code"
    return perLine(text, [](QStringView line, QString &out) {
        qsizetype i = 0;
        while (i < line.size()) {
            if (line.at(i) != u'`') {
                out.append(line.at(i++));
                continue;
            }
            // A back-tick without a partner on its line is kept with the rest of that line, while
            // two adjacent ones enclose nothing and both disappear.
            const qsizetype close = line.indexOf(u'`', i + 1);
            if (close < 0) {
                out.append(line.sliced(i));
                return;
            }
            out.append(line.sliced(i + 1, close - i - 1));
            i = close + 1;
        }
    });
}

// Searches the whole text and not line by line, since a block usually spans several lines.
// "a```b```c" becomes "ac"; an opening fence that is never closed stays, along with everything
// after it.
QString removeFencedBlocks(const QString &text)
{
    QString out;
    qsizetype i = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u"```", i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u"```", open + 3);
        if (close < 0) {
            out.append(QStringView(text).sliced(i));
            return out;
        }
        out.append(QStringView(text).sliced(i, open - i));
        i = close + 3;
    }
}

QString stripTags(const QString &text)
{
    // "<" + at least one character that is not ">" + ">"
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // A "<" that is the last character or stands directly before ">" is ordinary text, so
        // "a<>b" stays as it is while "<b>x</b>" becomes "x".
        if (text.at(i) != u'<' || i + 1 >= text.size() || text.at(i + 1) == u'>') {
            out.append(text.at(i++));
            continue;
        }
        const qsizetype close = text.indexOf(u'>', i + 1);
        // With no ">" left, no later "<" can be closed either, so the remainder is copied in one
        // step.
        if (close < 0) {
            out.append(QStringView(text).sliced(i));
            return out;
        }
        i = close + 1;
    }
    return out;
}

std::optional<QString> firstElement(const QString &text, QStringView open, QStringView close)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    // Searching from behind the opening text keeps a closing text that overlaps it from matching.
    const qsizetype end = text.indexOf(close, start + open.size());
    if (end < 0)
        return std::nullopt;
    return text.sliced(start, end + close.size() - start);
}

std::optional<QString> firstDottedNumber(const QString &text, int minGroups)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (!isDigit(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && isDigit(text.at(i)))
            ++i;
        qsizetype end = i;
        int groups = 0;
        // A dot is taken only when a digit follows it, so "1.2." yields "1.2". The length check
        // comes first and keeps the look-ahead inside the text.
        while (end + 1 < n && text.at(end) == u'.' && isDigit(text.at(end + 1))) {
            end += 1;
            while (end < n && isDigit(text.at(end)))
                ++end;
            ++groups;
        }
        // With minGroups 2, "build 7 v1.4.2" skips "7", which has no groups, and returns "1.4.2",
        // which has two.
        if (groups >= minGroups)
            return text.sliced(start, end - start);
        i = end;   // a start inside this run would end the same way
    }
    return std::nullopt;
}

} // namespace releasetext

QString UpdateChecker::UpdateInfo::formattedDate() const
{
    // Checks only the shape of the text. A month of 13 passes this pattern and is caught by the
    // isValid() test below; in both cases the raw text is shown.
    static const QRegularExpression internetDate(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    if (!internetDate.match(publishedAt).hasMatch())
        return publishedAt;
    const QDateTime when = QDateTime::fromString(publishedAt, Qt::ISODate);
    if (!when.isValid())
        return publishedAt;
    // The day shown is that of the user's time zone: a release published at 20:00 UTC carries the
    // next day's date at UTC+8.
    const QDate day = when.toLocalTime().date();
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

QString UpdateChecker::UpdateInfo::cleanBody() const
{
    static const QRegularExpression heading(QStringLiteral("^#+ "));
    static const QRegularExpression bullet(QStringLiteral("^[\\s]*[-*+]\\s*"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression blankRun(QStringLiteral("\\n{3,}"));
    QString text = body;
    text.replace(heading, QString());
    text.replace(bullet, QStringLiteral("  "));
    text = releasetext::unwrapLinks(text);
    // Fences must go before inline code is unwrapped. unwrapInlineCode() would pair the first two
    // back-ticks of a "```" line and leave a single one, so the block could no longer be found.
    text = releasetext::removeFencedBlocks(text);
    text = releasetext::unwrapInlineCode(text);
    // Has to come before the blank-line step, whose pattern counts consecutive line feeds and
    // would not see a run broken up by carriage returns.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(blankRun, QStringLiteral("\n\n"));
    return text.trimmed();
}

QString UpdateChecker::extractVersion(const QString &tag)
{
    // Zero groups are enough, so "v2" gives "2" and "v1.4.2-beta" gives "1.4.2". A tag without any
    // digit is returned unchanged.
    return releasetext::firstDottedNumber(tag, 0).value_or(tag);
}

int UpdateChecker::compareVersions(const QString &a, const QString &b)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    auto parts = [](const QString &text) {
        QList<qint64> values;
        for (const QString &piece : text.split(u'.', Qt::SkipEmptyParts)) {
            bool ok = false;
            // A piece that is not a plain integer, or is too large for 64 bits, counts as 0:
            // "1.4b" is read as 1 and 0.
            const qint64 v = integer.match(piece).hasMatch() ? piece.toLongLong(&ok) : 0;
            values.append(ok ? v : 0);
        }
        return values;
    };
    const QList<qint64> x = parts(a);
    const QList<qint64> y = parts(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        // The shorter version is padded with zeros, so "1.2" equals "1.2.0". Pieces compare as
        // numbers, which puts "1.10" above "1.9".
        const qint64 p = i < x.size() ? x.at(i) : 0;
        const qint64 q = i < y.size() ? y.at(i) : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}
