/*
 * Decides whether a lyric needs translating, sends its lines in batches to a web translation
 * endpoint and merges the answers back by time tag. tryAutoTranslateLyricsIfNeeded filters the
 * request, then answers from the cache or files the caller in m_waiting and starts or queues a
 * Job. sendBatch works through that job one request after another, and finish caches the result,
 * hands it to the waiters and starts the queued job. The digest of the whole lyric is the one key
 * shared by cache, waiters and running job.
 */
#include "lyrictranslation.h"

#include "core/player/lyricparser.h"
#include "platform/crypto/crypto.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <chrono>

namespace lyrictranslation {

namespace {

bool isCJK(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF)       // kana
           || (c >= 0x3400 && c <= 0x4DBF)    // Han extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // Han
           || (c >= 0xAC00 && c <= 0xD7AF)    // Hangul syllables
           || (c >= 0x1100 && c <= 0x11FF)    // Hangul jamo
           || (c >= 0xF900 && c <= 0xFAFF)    // Han compatibility
           || (c >= 0x20000 && c <= 0x2FA1F); // Han beyond the basic plane
}

} // namespace

// Counts letters against other non-space characters; a single CJK character settles it as false.
// "Hello, world" has 10 letters and 1 other and passes, while "la 12345" has only 2 letters and
// fails. toUcs4 makes a character beyond the basic plane one code point, so the last range of
// isCJK can match.
bool isLikelyNonCJKSentence(const QString &text)
{
    int letters = 0;
    int others = 0;
    for (const char32_t c : text.toUcs4()) {
        if (isCJK(c))
            return false;
        if (QChar::isLetter(c))
            ++letters;
        else if (!QChar::isSpace(c))
            ++others;
    }
    return letters >= 3 && letters >= others;
}

bool needsTranslation(const QList<LyricLine> &lines)
{
    int withText = 0;
    int foreign = 0;
    for (const LyricLine &line : lines) {
        if (line.translation && !line.translation->trimmed().isEmpty())
            return false;
        if (line.content.trimmed().isEmpty())
            continue;
        ++withText;
        if (isLikelyNonCJKSentence(line.content))
            ++foreign;
    }
    // Strictly more than half: of 4 lines with text, 2 foreign ones give 4 > 4 and fail, 3 give 6
    // > 4 and pass.
    return withText > 0 && foreign * 2 > withText;
}

QString formatLrcTime(double seconds)
{
    return lrc::formatTime(seconds);
}

QString lyricTimeKey(double seconds)
{
    return formatLrcTime(seconds);
}

QString sha256Hex(const QString &text)
{
    return crypto::sha256Hex(text.toUtf8());
}

// Joins the first element of each segment: [[["A","a"],["B","b"]]] gives "AB". Line breaks are
// kept as they come, since sendBatch splits on them to find the lines again.
std::optional<QString> extractGoogleTranslatedText(const QByteArray &answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    if (!doc.isArray() || doc.array().isEmpty() || !doc.array().first().isArray())
        return std::nullopt;
    QString text;
    bool any = false;
    for (const QJsonValue &segment : doc.array().first().toArray()) {
        if (!segment.isArray())
            return std::nullopt;
        const QJsonValue translated = segment.toArray().first();
        if (translated.isNull())
            continue;   // trailing entries of some answers carry only the reading
        if (!translated.isString())
            return std::nullopt;
        text += translated.toString();
        any = true;
    }
    if (!any)
        return std::nullopt;
    return text;
}

QList<QStringList> batches(const QStringList &texts, qsizetype maxChars)
{
    QList<QStringList> out;
    qsizetype size = 0;
    for (const QString &text : texts) {
        if (out.isEmpty() || (!out.last().isEmpty() && size + 1 + text.size() > maxChars)) {
            out.append(QStringList());
            // Starts at -1 because the first text of a group has no line break before it. With
            // maxChars 10, texts of 4, 5 and 3 characters give 4, then 4 + 1 + 5 = 10, which still
            // fits; the third would make 14 and opens a new group.
            size = -1;
        }
        out.last().append(text);
        size += 1 + text.size();
    }
    return out;
}

QList<LyricLine> merged(QList<LyricLine> lines, const QString &translationLrc)
{
    QHash<QString, QString> byTime;
    for (const LyricLine &line : lrc::parse(translationLrc)) {
        // The formatted tag is compared rather than the double, because a time that went through
        // LRC text has been rounded and need not equal the original.
        const QString key = lyricTimeKey(line.time);
        // Where several translation lines share a time, the first one wins.
        if (!byTime.contains(key))
            byTime.insert(key, line.content);
    }
    for (LyricLine &line : lines) {
        const auto it = byTime.constFind(lyricTimeKey(line.time));
        if (it != byTime.cend() && !it->trimmed().isEmpty())
            line.translation = *it;
    }
    return lines;
}

} // namespace lyrictranslation

using namespace lyrictranslation;

// The requests of one lyric text, one batch after another.
struct LyricTranslator::Job {
    QString digest;
    QList<double> times;                // of the lines sent, in order
    QList<QStringList> batches;
    // Index of the batch in flight; it moves on only after that batch's answer has been accepted.
    qsizetype next = 0;
    QStringList translationLrc;
};

LyricTranslator::LyricTranslator(UrlSession *session, SettingsStore *settings, QObject *parent)
    : QObject(parent), m_session(session), m_settings(settings)
{
}

void LyricTranslator::tryAutoTranslateLyricsIfNeeded(const QList<LyricLine> &lines, QObject *context, Completion done)
{
    if (!settingkeys::read(*m_settings, settingkeys::kAutoTranslateLyrics) || lines.size() > kMaxLines)
        return;
    qsizetype chars = 0;
    for (const LyricLine &line : lines) {
        chars += line.content.size();
        if (chars > kMaxLyricChars)
            return;
    }
    if (!needsTranslation(lines))
        return;
    auto job = std::make_shared<Job>();
    QStringList texts;
    QString whole;
    for (const LyricLine &line : lines) {
        // The digest covers times and blank lines as well as words. The cached LRC is merged by
        // time, so the same words at other times need an entry of their own.
        whole += formatLrcTime(line.time) + line.content + u'\n';
        // A line break inside a line would shift every answer after it.
        const QString text = line.content.simplified();
        // Blank lines are not sent. Skipping them before both appends keeps times and texts
        // parallel, which sendBatch relies on to find each line's time.
        if (text.isEmpty())
            continue;
        job->times.append(line.time);
        texts.append(text);
    }
    job->digest = sha256Hex(whole);
    if (const auto cached = m_autoTranslatedLrcCache.constFind(job->digest); cached != m_autoTranslatedLrcCache.cend()) {
        const QList<LyricLine> result = merged(lines, *cached);
        dispatch::main(context, [result, done] { done(result); });
        return;
    }
    job->batches = batches(texts);
    // Checked before a waiter is filed, so a refused lyric leaves nothing behind in m_waiting.
    if (job->batches.size() > kMaxRequestsPerLyric)
        return;
    // Has to be read before the next line, because operator[] creates the entry. A known digest is
    // already running or queued, and joining its waiters is enough.
    const bool known = m_waiting.contains(job->digest);
    m_waiting[job->digest].append(Waiter{lines, context, std::move(done)});
    if (known)
        return;
    if (m_running.isEmpty()) {
        start(job);
        return;
    }
    // The lyric of the song before gives way: only the newest waits.
    if (m_queued)
        m_waiting.remove(m_queued->digest);
    // The waiters of a replaced job were dropped with it, so their done is never called. The
    // running job is left alone and starts this one from finish.
    m_queued = job;
}

void LyricTranslator::start(const std::shared_ptr<Job> &job)
{
    m_running = job->digest;
    sendBatch(job);
}

void LyricTranslator::sendBatch(const std::shared_ptr<Job> &job)
{
    // Batch 0 exists, since needsTranslation passed only a lyric that has a line with text.
    const QStringList &batch = job->batches.at(job->next);
    QUrl url(settingkeys::read(*m_settings, settingkeys::kLyricTranslateBaseUrl)
             + QStringLiteral("/translate_a/single"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("gtx"));
    query.addQueryItem(QStringLiteral("sl"), QStringLiteral("auto"));
    query.addQueryItem(QStringLiteral("tl"), QStringLiteral("zh-CN"));
    query.addQueryItem(QStringLiteral("dt"), QStringLiteral("t"));
    // Encoded here because QUrlQuery leaves a "+" as it is, which servers commonly read as a
    // space, and an "&" in a lyric must not end the value.
    query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(batch.join(u'\n'))));
    url.setQuery(query);
    UrlRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    request.deadline = std::chrono::seconds(20);
    request.maxBodyBytes = kMaxAnswerBytes;
    ++m_requests;
    m_session->dataTask(request, this, [this, job](Result<UrlResponse> result) {
        std::optional<QString> text;
        if (result && result->status == 200)
            text = extractGoogleTranslatedText(result->bodyOrEmpty());
        QStringList translated;
        if (text) {
            translated = text->split(u'\n');
            // Removes blank lines only down to the number sent: 3 lines answered as "a\nb\nc\n"
            // split into 4 and the last goes. An answer with too few lines is not padded.
            while (translated.size() > job->batches.at(job->next).size() && translated.last().trimmed().isEmpty())
                translated.removeLast();
        }
        // An answer that does not line up with what was sent cannot be placed under its lines.
        if (!text || translated.size() != job->batches.at(job->next).size())
            return finish(job->digest, std::nullopt);
        // Position of this batch's first line in times: with batches of 10 and 8 lines done and
        // next at 2, it is 18.
        qsizetype first = 0;
        for (qsizetype b = 0; b < job->next; ++b)
            first += job->batches.at(b).size();
        for (qsizetype i = 0; i < translated.size(); ++i)
            job->translationLrc.append(formatLrcTime(job->times.at(first + i)) + translated.at(i).trimmed());
        if (++job->next < job->batches.size())
            return sendBatch(job);
        finish(job->digest, job->translationLrc.join(u'\n'));
    });
}

// Ends a job, either with nothing at the first batch that fails or with the whole LRC after the
// last one. A failure throws away the batches already answered and caches nothing, so the same
// lyric asked again is requested again.
void LyricTranslator::finish(const QString &digest, const std::optional<QString> &translationLrc)
{
    const QList<Waiter> waiters = m_waiting.take(digest);
    m_running.clear();
    if (translationLrc) {
        remember(digest, *translationLrc);
        for (const Waiter &waiter : waiters) {
            if (waiter.context)
                waiter.done(merged(waiter.lines, *translationLrc));
        }
    }
    // A failure leaves the lines as they are, without a message.
    if (std::shared_ptr<Job> next = std::exchange(m_queued, nullptr))
        start(next);
}

void LyricTranslator::remember(const QString &digest, const QString &translationLrc)
{
    const qsizetype size = translationLrc.size() * qsizetype(sizeof(QChar));
    // A text larger than the whole budget is not kept, since making room for it would empty the
    // cache and still not suffice.
    if (size > kMaxCacheBytes)
        return;
    while (!m_cacheOrder.isEmpty()
           && (m_cacheOrder.size() >= kMaxCacheEntries || m_cacheBytes + size > kMaxCacheBytes)) {
        // Order list, hash and byte count shrink together; the loop conditions depend on all of
        // them agreeing.
        m_cacheBytes -= m_autoTranslatedLrcCache.take(m_cacheOrder.takeFirst()).size() * qsizetype(sizeof(QChar));
    }
    m_autoTranslatedLrcCache.insert(digest, translationLrc);
    // The order is that of insertion: a cache hit does not move an entry to the back.
    m_cacheOrder.append(digest);
    m_cacheBytes += size;
}
