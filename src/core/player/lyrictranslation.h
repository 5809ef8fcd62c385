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

// On unless the user turned it off on the settings tab: the lyric text leaves the machine.
inline constexpr char kEnabledKey[] = "autoTranslateLyrics";
inline constexpr char kBaseUrlKey[] = "lyricTranslateBaseURL";
inline constexpr char kDefaultBaseUrl[] = "https://translate.googleapis.com";
// Longest text of one request, before percent-encoding: keeps the address well inside what
// servers accept.
inline constexpr qsizetype kMaxBatchChars = 1200;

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
// setting allows it. One translation per distinct lyric text for the app's lifetime; a lyric
// asked again while its requests run waits for them. A failure changes nothing and says nothing.
// Main thread.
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

private:
    struct Waiter {
        QList<LyricLine> lines;
        QPointer<QObject> context;
        Completion done;
    };
    struct Job;
    void sendBatch(const std::shared_ptr<Job> &job);
    void finish(const QString &digest, const std::optional<QString> &translationLrc);

    UrlSession *m_session;
    SettingsStore *m_settings;
    QHash<QString, QString> m_autoTranslatedLrcCache;   // digest of the lyric text -> translation LRC
    QHash<QString, QList<Waiter>> m_waiting;             // digest -> who waits for its requests
    int m_requests = 0;
};
