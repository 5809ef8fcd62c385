#pragma once

#include "core/player/track.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class SettingsStore;
class UrlSession;

// Automatic translation of foreign lyrics into Simplified Chinese, through the public web
// translation form (a GET with the text; the answer is a nested JSON array whose first element
// lists the translated segments). Pure helpers here; LyricTranslator does the requests.
namespace lyrictranslation {

// Longest text of one request, before percent-encoding: keeps the address well inside what
// servers accept.
inline constexpr qsizetype kMaxBatchChars = 1200;
// What a person reads in one song; a longer lyric is not translated (nor sent anywhere).
inline constexpr qsizetype kMaxLines = 400;
inline constexpr qsizetype kMaxLyricChars = 20000;
// Requests for one lyric; a lyric that needs more is not translated.
inline constexpr int kMaxRequestsPerLyric = 8;
// Largest answer to one request; a translation of at most kMaxBatchChars is far smaller.
inline constexpr qint64 kMaxAnswerBytes = 256 * 1024;
// The translations kept for the session.
inline constexpr int kMaxCacheEntries = 64;
inline constexpr qsizetype kMaxCacheBytes = 2 * 1024 * 1024;

// A line of words in a script other than Chinese, Japanese or Korean: at least three letters,
// no Han, kana or Hangul, and mostly letters.
bool isLikelyNonCJKSentence(const QString &text);
// No line has a translation, and most lines with text are non-CJK sentences.
bool needsTranslation(const QList<LyricLine> &lines);
// The tag of a time, "[mm:ss.xx]": lines of one time share it (to the hundredth of a second).
QString formatLrcTime(double seconds);
QString lyricTimeKey(double seconds);
QString sha256Hex(const QString &text);
// The translated text of one answer (its segments joined), or nothing for an answer of
// another shape.
std::optional<QString> extractGoogleTranslatedText(const QByteArray &answer);
// Texts grouped in order so that no group's texts, joined by line breaks, pass maxChars (a
// single longer text is a group of its own).
QList<QStringList> batches(const QStringList &texts, qsizetype maxChars = kMaxBatchChars);
// The lines with the translations of an LRC text ("[mm:ss.xx]translation" lines) merged in by
// time; lines without a match keep theirs.
QList<LyricLine> merged(QList<LyricLine> lines, const QString &translationLrc);

} // namespace lyrictranslation

// Translates lyric lines when they need it (see lyrictranslation::needsTranslation) and the
// setting allows it, within the caps above. One translation per distinct lyric text, kept in a
// bounded cache (oldest out first); a lyric asked again while its requests run waits for them.
// One translation runs at a time: a lyric asked meanwhile waits in one slot, the newest
// replacing an older one. A failure changes nothing and says nothing. Main thread.
class LyricTranslator : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(QList<LyricLine>)>;

    LyricTranslator(UrlSession *session, SettingsStore *settings, QObject *parent = nullptr);

    // done receives the lines with their translations, on the main thread after this call, and
    // only when there is something to show and context still lives.
    void tryAutoTranslateLyricsIfNeeded(const QList<LyricLine> &lines, QObject *context, Completion done);

    // Requests sent so far (tests).
    int requestCount() const { return m_requests; }
    // What the cache holds (tests).
    int cacheEntries() const { return int(m_autoTranslatedLrcCache.size()); }
    qsizetype cacheBytes() const { return m_cacheBytes; }

private:
    struct Waiter {
        QList<LyricLine> lines;
        QPointer<QObject> context;
        Completion done;
    };
    struct Job;
    void start(const std::shared_ptr<Job> &job);
    void sendBatch(const std::shared_ptr<Job> &job);
    void finish(const QString &digest, const std::optional<QString> &translationLrc);
    void remember(const QString &digest, const QString &translationLrc);

    UrlSession *m_session;
    SettingsStore *m_settings;
    QHash<QString, QString> m_autoTranslatedLrcCache;   // digest of the lyric text -> translation LRC
    QStringList m_cacheOrder;                             // oldest first
    qsizetype m_cacheBytes = 0;
    QHash<QString, QList<Waiter>> m_waiting;             // digest -> who waits for its requests
    QString m_running;                                    // digest of the translation in flight
    std::shared_ptr<Job> m_queued;                        // the next one, newest wins
    int m_requests = 0;
};
