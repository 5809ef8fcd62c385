// Automatic lyric translation: which lyrics are sent, how the answer is read and placed under its
// lines, and that each distinct lyric is asked for once.
#include "core/player/lyrictranslation.h"
#include "fakes/fakeurlsession.h"
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include "platform/net/networkurlsession.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <thread>

using namespace lyrictranslation;

namespace {

// Times step by 1.5 s from 0.25 s, so three texts land at 0.25, 1.75 and 3.25 and no two lines
// share a time, even when their texts are equal. The one optional translation is given to each
// line; an empty list of texts gives an empty lyric.
QList<LyricLine> lines(const QStringList &texts, std::optional<QString> translation = std::nullopt)
{
    QList<LyricLine> out;
    for (qsizetype i = 0; i < texts.size(); ++i)
        out.append(LyricLine(1.5 * double(i) + 0.25, texts.at(i), translation));
    return out;
}

// Answers as the web form does: one segment per sent line, each but the last ending in a break.
FakeUrlSession::Canned translate(const UrlRequest &request)
{
    // FullyDecoded turns the percent-encoded breaks back into real line feeds; without it the
    // split would find one long line instead of the lines that were sent.
    const QStringList sent = QUrlQuery(request.url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).split(u'\n');
    QJsonArray segments;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        // The break goes on the translated and on the source text alike, and the last line has
        // none. Sending "a\nb" gives "译：a\n" and "译：b", which join to exactly two lines; a
        // trailing break would make a third.
        const QString end = i + 1 < sent.size() ? QStringLiteral("\n") : QString();
        QJsonArray segment;
        // Position matters here: the translation is element 0 of a segment and the source text
        // element 1, the same layout the extractor rows use.
        segment.append(QString(QStringLiteral("译：") + sent.at(i) + end));
        segment.append(QString(sent.at(i) + end));
        segment.append(QJsonValue());
        segment.append(QJsonValue());
        segment.append(10);
        segments.append(segment);
    }
    QJsonArray answer;
    // The segment list has to be the first element of the answer, since that is where the
    // extractor looks; the null and the language code after it only complete the form's shape.
    answer.append(segments);
    answer.append(QJsonValue());
    answer.append(QStringLiteral("en"));
    return {200, QJsonDocument(answer).toJson(QJsonDocument::Compact)};
}

// Flattens a lyric to its translations so that one comparison covers texts, order and count. A
// line with no translation shows as "-", which keeps it apart from a line whose translation is an
// empty string.
QStringList translations(const QList<LyricLine> &result)
{
    QStringList out;
    for (const LyricLine &line : result)
        out.append(line.translation.value_or(QStringLiteral("-")));
    return out;
}

} // namespace

// Runs the translator's free functions on literal input, and LyricTranslator itself against a fake
// URL session whose handler echoes each sent line with a prefix. Slots ending in _data fill the
// rows for the slot of the same name. Each test that needs a translator builds its own session,
// settings and translator, so cached lyrics and request counts do not carry over. Answers may
// arrive through the event loop, hence the polling checks with long timeouts.
class tst_LyricTranslation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nonCJKSentence_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("english line") << QStringLiteral("I will always love you") << true;
        QTest::newRow("french with accents") << QStringLiteral("Je ne regrette rien") << true;
        QTest::newRow("russian") << QStringLiteral("Я помню чудное мгновенье") << true;
        QTest::newRow("chinese") << QStringLiteral("故事的小黄花") << false;
        // Kana alone, with no Han character in the text, is enough to rule a line out.
        QTest::newRow("japanese kana") << QStringLiteral("さよなら") << false;
        QTest::newRow("korean") << QStringLiteral("사랑해요") << false;
        // Four Latin letters against three Han characters: Latin being in the majority does not
        // make the line foreign.
        QTest::newRow("mixed with han") << QStringLiteral("Baby 我爱你") << false;
        QTest::newRow("two letters") << QStringLiteral("Oh") << false;
        // Only two of the fourteen characters are letters; the rest are symbols and spaces.
        QTest::newRow("mostly symbols") << QStringLiteral("~~ ♪♪ ~~ ab ~~") << false;
        // Digits and spaces do not disqualify a line when letters prevail: here 12 of 19
        // characters are letters.
        QTest::newRow("credits with digits") << QStringLiteral("Produced by DJ 2024") << true;
        QTest::newRow("blank") << QStringLiteral("   ") << false;
    }
    void nonCJKSentence()
    {
        QFETCH(QString, text);
        QFETCH(bool, foreign);
        QCOMPARE(isLikelyNonCJKSentence(text), foreign);
    }

    void extractor_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");   // null: nothing
        QTest::newRow("one segment") << QByteArray(R"([[["你好","Hello",null,null,10]],null,"en"])") << QStringLiteral("你好");
        // Inside the raw literal \n is two characters, a JSON escape that the parser turns into a
        // line feed. The expected text holds the real line feed, so the row shows that segments
        // are joined as they are, with no separator added.
        QTest::newRow("many segments") << QByteArray(R"([[["你好\n","Hello\n",null,null,10],["世界","World",null,null,10]],null,"en"])")
                                       << QStringLiteral("你好\n世界");
        // The last entry has null where a translation would be. It is passed over, and the
        // segments before it still count.
        QTest::newRow("reading entry at the end")
            << QByteArray(R"([[["你好","Hello",null,null,10],[null,null,"ni hao"]],null,"en"])") << QStringLiteral("你好");
        QTest::newRow("not json") << QByteArray("<html>rate limited</html>") << QString();
        QTest::newRow("object") << QByteArray(R"({"sentences":[]})") << QString();
        QTest::newRow("first not a list") << QByteArray(R"([null,null,"en"])") << QString();
        QTest::newRow("number as text") << QByteArray(R"([[[42,"Hello"]]])") << QString();
        // An empty segment list must give no value at all rather than an empty text.
        QTest::newRow("no segments") << QByteArray(R"([[]])") << QString();
    }
    void extractor()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        const auto got = extractGoogleTranslatedText(answer);
        // A null QString stands for "no value expected". It has to be isNull and not isEmpty,
        // because an empty but non-null text would mean that a value is expected.
        QCOMPARE(got.has_value(), !text.isNull());
        if (got)
            QCOMPARE(*got, text);
    }

    // Only foreign lyrics without a translation of their own are sent, and only when allowed.
    void whatIsSent_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("requests");
        const QStringList english{QStringLiteral("Hello darkness my old friend"), QStringLiteral("I've come to talk with you again")};
        QTest::newRow("foreign lyric") << english << false << true << 1;
        QTest::newRow("has its own translation") << english << true << true << 0;
        QTest::newRow("switched off") << english << false << false << 0;
        QTest::newRow("chinese lyric") << QStringList{QStringLiteral("故事的小黄花"), QStringLiteral("从出生那年就飘着")} << false << true << 0;
        // One foreign line out of three does not get the lyric sent: the choice is made for the
        // lyric as a whole, not line by line.
        QTest::newRow("mostly chinese") << QStringList{QStringLiteral("故事的小黄花"), QStringLiteral("从出生那年就飘着"),
                                                       QStringLiteral("Hello there friend")} << false << true << 0;
        QTest::newRow("empty") << QStringList{} << false << true << 0;
    }
    void whatIsSent()
    {
        QFETCH(QStringList, texts);
        QFETCH(bool, translated);
        QFETCH(bool, enabled);
        QFETCH(int, requests);
        FakeUrlSession session;
        session.setHandler(translate);
        MemorySettingsStore settings;
        // The setting is written only for the switched-off row. The other rows run on an empty
        // store, so they also depend on translation being on by default.
        if (!enabled)
            settings.setBoolean(settingkeys::kAutoTranslateLyrics.name, false);
        LyricTranslator translator(&session, &settings);
        QList<QList<LyricLine>> results;
        translator.tryAutoTranslateLyricsIfNeeded(lines(texts, translated ? std::optional<QString>(QStringLiteral("译")) : std::nullopt),
                                                  this, [&](QList<LyricLine> r) { results.append(r); });
        // One number serves for callbacks and for requests because no row here has enough text for
        // a second batch; a lyric that is not sent gets no callback either.
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), requests, 20000);
        QCOMPARE(int(session.requests().size()), requests);
        // The rows that expect nothing leave both lists empty, so first() may only be called
        // inside this branch.
        if (requests) {
            const QUrlQuery query(session.requests().first().request.url);
            QCOMPARE(session.requests().first().request.url.path(), QStringLiteral("/translate_a/single"));
            // The source language is left to the service to detect, while the target is fixed to
            // simplified Chinese.
            QCOMPARE(query.queryItemValue(QStringLiteral("sl")), QStringLiteral("auto"));
            QCOMPARE(query.queryItemValue(QStringLiteral("tl")), QStringLiteral("zh-CN"));
            QCOMPARE(translations(results.first()),
                     (QStringList{QStringLiteral("译：") + texts.at(0), QStringLiteral("译：") + texts.at(1)}));
        }
    }

    // A long lyric goes in several requests; each answer lands under its own lines, and the
    // blank line between them is skipped, not shifted.
    void longLyricInBatches()
    {
        QStringList texts;
        // Each text carries its index, so an answer placed one line off would show. The 79 filled
        // lines come to 3308 characters without breaks, which takes more than one batch, and the
        // blank at 40 sits in the middle of the lyric.
        for (int i = 0; i < 80; ++i)
            texts.append(i == 40 ? QString() : QStringLiteral("This is line number %1 of a very long song").arg(i));
        FakeUrlSession session;
        session.setHandler(translate);
        MemorySettingsStore settings;
        LyricTranslator translator(&session, &settings);
        QList<LyricLine> result;
        translator.tryAutoTranslateLyricsIfNeeded(lines(texts), this, [&](QList<LyricLine> r) { result = r; });
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 80, 20000);
        QVERIFY(session.requests().size() > 1);
        // The limit is measured on the decoded text, breaks included, and not on the longer
        // percent-encoded form in the URL.
        for (const auto &recorded : session.requests())
            QVERIFY(QUrlQuery(recorded.request.url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).size() <= kMaxBatchChars);
        for (int i = 0; i < 80; ++i) {
            if (i == 40)
                QVERIFY(!result.at(i).translation);
            else
                QCOMPARE(result.at(i).translation.value_or(QString()), QStringLiteral("译：") + texts.at(i));
        }
    }

    // Only what a person reads in a song is sent: a longer lyric makes no request at all, one at
    // the caps is translated in at most the capped number of requests.
    void boundedLyrics_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("requests");
        // Fifty characters, counting the trailing space. The rows build on that: 12 repeats make a
        // 600-character line, and 3000 of those make 1.8 million characters, as do 36000 repeats
        // in a single line.
        const QString line = QStringLiteral("All the lonely people where do they all come from ");
        auto repeated = [](const QString &text, int n) { return QStringList(qsizetype(n), text); };
        QTest::newRow("1.8 M characters") << repeated(line.repeated(12), 3000) << 0;
        QTest::newRow("one line of 1.8 M characters") << QStringList{line.repeated(36000)} << 0;
        // Short lines, one more than kMaxLines, aim at the cap on lines rather than the one on
        // characters.
        QTest::newRow("more lines than read") << repeated(QStringLiteral("Hey hey hey"), int(kMaxLines) + 1) << 0;
        // 140 lines of 150 characters are 21000 characters, which aims at the character cap with
        // fairly few lines.
        QTest::newRow("more characters than read") << repeated(line.repeated(3), 140) << 0;
        QStringList many;
        // Grows the lyric line by line until batches() first needs more requests than allowed.
        // Asking the real splitter keeps the row right if the batch size or the cap changes.
        for (int i = 0; batches(many).size() <= kMaxRequestsPerLyric; ++i)
            many.append(line + QString::number(i));
        QTest::newRow("more requests than allowed") << many << 0;
        // Dropping the line that tipped it over gives the last lyric that still fitted, so this
        // row and the one before differ by a single line on either side of the cap.
        many.removeLast();
        QTest::newRow("at the caps") << many << kMaxRequestsPerLyric;
    }
    void boundedLyrics()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, requests);
        FakeUrlSession session;
        session.setHandler(translate);
        MemorySettingsStore settings;
        LyricTranslator translator(&session, &settings);
        QList<LyricLine> result;
        translator.tryAutoTranslateLyricsIfNeeded(lines(texts), this, [&](QList<LyricLine> r) { result = r; });
        // A refused lyric never calls back and result stays empty, so waiting for its size would
        // only run into the timeout.
        if (requests > 0)
            QTRY_COMPARE_WITH_TIMEOUT(result.size(), texts.size(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingCount(), 0, 20000);
        drainMainQueue();
        QCOMPARE(translator.requestCount(), requests);
        // Each request has to carry the limit on the answer's size. For the refused lyrics the
        // list is empty and the loop checks nothing.
        for (const auto &recorded : session.requests())
            QCOMPARE(recorded.request.maxBodyBytes, kMaxAnswerBytes);
    }

    // One translation at a time: lyrics asked meanwhile wait in one slot, the newest winning.
    void oneTranslationInFlight()
    {
        FakeUrlSession session;
        session.setHandler(translate);
        // Answers are held until deliverAll(), so the second and third lyrics are asked for while
        // the first is still open.
        session.setAutoRespond(false);
        MemorySettingsStore settings;
        LyricTranslator translator(&session, &settings);
        QStringList answered;
        for (const QString &text : {QStringLiteral("First song of the night"), QStringLiteral("Second song of the night"),
                                    QStringLiteral("Third song of the night")}) {
            // The text is captured by value because the callback runs after the loop variable is
            // gone. The first call goes out, the second takes the waiting slot and the third
            // replaces it there.
            translator.tryAutoTranslateLyricsIfNeeded(lines({text}), this, [&answered, text](QList<LyricLine>) { answered.append(text); });
        }
        QCOMPARE(translator.requestCount(), 1);
        QCOMPARE(session.pendingCount(), 1);
        session.deliverAll();
        // Finishing the first translation is what sends the waiting one; no further call is made
        // here.
        QTRY_COMPARE_WITH_TIMEOUT(translator.requestCount(), 2, 20000);
        QCOMPARE(session.pendingCount(), 1);
        session.deliverAll();
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 20000);
        // Gives a stray answer for the second song the chance to show up before the list is
        // compared.
        drainMainQueue();
        QCOMPARE(answered, (QStringList{QStringLiteral("First song of the night"), QStringLiteral("Third song of the night")}));
        QCOMPARE(translator.requestCount(), 2);
    }

    // A service whose answers are as large as allowed cannot grow the cache past its bound.
    void largeAnswersKeepTheCacheBounded()
    {
        FakeUrlSession session;
        session.setHandler([](const UrlRequest &request) {
            const QStringList sent = QUrlQuery(request.url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).split(u'\n');
            QJsonArray segments;
            for (qsizetype i = 0; i < sent.size(); ++i) {
                const QString end = i + 1 < sent.size() ? QStringLiteral("\n") : QString();
                // Each 长 takes three bytes in UTF-8. With two lines sent, each translation has
                // kMaxAnswerBytes / 8 characters, so both together fill about three quarters of
                // the allowed answer and leave the rest for the source texts and the JSON around
                // them.
                segments.append(QJsonArray{QString(QString(int(kMaxAnswerBytes / 4 / sent.size()), u'长') + end), sent.at(i)});
            }
            return FakeUrlSession::Canned{200, QJsonDocument(QJsonArray{segments}).toJson(QJsonDocument::Compact)};
        });
        MemorySettingsStore settings;
        LyricTranslator translator(&session, &settings);
        int answers = 0;
        for (int i = 0; i < 60; ++i) {
            // The number in the first line makes each lyric distinct, so none is answered from the
            // cache. Waiting for each answer before the next call also matters: lyrics asked for
            // in a burst would replace one another in the waiting slot and the count would fall
            // short.
            translator.tryAutoTranslateLyricsIfNeeded(lines({QStringLiteral("Song number %1 goes on").arg(i), QStringLiteral("and on and on")}),
                                                      this, [&answers](QList<LyricLine>) { ++answers; });
            QTRY_COMPARE_WITH_TIMEOUT(answers, i + 1, 20000);
            // Checked after each answer, since the bounds must hold at each step and not just at
            // the end.
            QVERIFY(translator.cacheBytes() <= kMaxCacheBytes);
            QVERIFY(translator.cacheEntries() <= kMaxCacheEntries);
        }
        // A cache that kept nothing would pass both bounds, so something must have stayed.
        QVERIFY(translator.cacheEntries() > 0);
    }

    // One request per distinct lyric: asked twice at once, then again later from the cache.
    void oneRequestPerLyric()
    {
        FakeUrlSession session;
        session.setHandler(translate);
        session.setAutoRespond(false);
        MemorySettingsStore settings;
        LyricTranslator translator(&session, &settings);
        const QList<LyricLine> song = lines({QStringLiteral("Yesterday all my troubles"), QStringLiteral("seemed so far away")});
        int answers = 0;
        translator.tryAutoTranslateLyricsIfNeeded(song, this, [&](QList<LyricLine>) { ++answers; });
        // The same lyric while its request is still open joins that request: one request, and
        // later two callbacks.
        translator.tryAutoTranslateLyricsIfNeeded(song, this, [&](QList<LyricLine>) { ++answers; });
        QCOMPARE(translator.requestCount(), 1);
        session.deliverAll();
        QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 20000);
        // Automatic answers are still off and nothing is delivered after this call, so the third
        // callback can only come from the cache.
        translator.tryAutoTranslateLyricsIfNeeded(song, this, [&](QList<LyricLine>) { ++answers; });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 3, 20000);
        QCOMPARE(translator.requestCount(), 1);
        // Another lyric is another request.
        translator.tryAutoTranslateLyricsIfNeeded(lines({QStringLiteral("Let it be, let it be")}), this, [&](QList<LyricLine>) { ++answers; });
        QCOMPARE(translator.requestCount(), 2);
    }

    // A failed or misshapen answer changes nothing and is not kept: the next load asks again.
    void failureKeepsTheLines_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 503 << QByteArray("busy");
        QTest::newRow("not the form's answer") << 200 << QByteArray("<html></html>");
        // Two lines are sent and one comes back. There is no telling which line it belongs to, so
        // the whole answer is refused rather than placed in part.
        QTest::newRow("fewer lines than sent") << 200 << QByteArray(R"([[["只有一行","only one",null,null,10]]])");
    }
    void failureKeepsTheLines()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeUrlSession session;
        session.route(QStringLiteral("https://translate.googleapis.com/"), {status, body});
        MemorySettingsStore settings;
        LyricTranslator translator(&session, &settings);
        const QList<LyricLine> song = lines({QStringLiteral("Hey Jude don't make it bad"), QStringLiteral("Take a sad song")});
        bool called = false;
        translator.tryAutoTranslateLyricsIfNeeded(song, this, [&](QList<LyricLine>) { called = true; });
        // No callback is expected, so the wait is on the session instead. The size is tested
        // before first() is read, as the list may still be empty.
        QTRY_VERIFY_WITH_TIMEOUT(session.pendingCount() == 0 && session.requests().size() == 1
                                     && session.requests().first().finished, 20000);
        QCoreApplication::processEvents();
        QVERIFY(!called);
        // The second call must reach the session again. Had the failed answer been cached, or the
        // lyric been left marked as in flight, the count would stay at 1.
        translator.tryAutoTranslateLyricsIfNeeded(song, this, [&](QList<LyricLine>) { called = true; });
        QCOMPARE(translator.requestCount(), 2);
    }

    // An answer for a listener that is gone (the track changed) reaches nobody.
    void lateAnswerIsDropped()
    {
        FakeUrlSession session;
        session.setHandler(translate);
        session.setAutoRespond(false);
        MemorySettingsStore settings;
        LyricTranslator translator(&session, &settings);
        // The callback is tied to this object's lifetime. It is destroyed while the request is
        // open and before the answer is delivered; the order of the next steps is the point of the
        // test.
        auto listener = std::make_unique<QObject>();
        bool called = false;
        translator.tryAutoTranslateLyricsIfNeeded(lines({QStringLiteral("Imagine all the people")}), listener.get(),
                                                  [&](QList<LyricLine>) { called = true; });
        listener.reset();
        session.deliverAll();
        QTRY_VERIFY_WITH_TIMEOUT(session.requests().first().finished, 20000);
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    // In the player: a track's foreign lyric is shown, then its translation under each line; an
    // answer that comes after the track changed is dropped.
    void playerShowsTranslationsAndDropsLateOnes()
    {
        FakeUrlSession session;
        session.setHandler(translate);
        session.setAutoRespond(false);
        MemorySettingsStore translatorSettings;
        LyricTranslator translator(&session, &translatorSettings);
        // Declared after the translator and its session, so the player is destroyed first and its
        // pointer to the translator stays valid for as long as it lives.
        PlayerFixture f;
        QHash<QString, QString> lyricOf{{QStringLiteral("歌曲0"), QStringLiteral("[00:01.00]Hello darkness my old friend\n[00:03.00]I've come to talk with you again")},
                                        {QStringLiteral("歌曲1"), QStringLiteral("[00:02.00]Yesterday all my troubles seemed so far away")}};
        AudioPlayer &p = f.build(false, [&](AudioPlayer::Dependencies &d) {
            d.lyricTranslator = &translator;
            // Answers at once, on the caller's stack, with the LRC text stored under the track's
            // name. The map is captured by value, so the hook does not depend on the local
            // variable.
            d.localLyrics = [lyricOf](const Track &track, QObject *, AudioPlayer::Dependencies::LocalLyricsAnswer done) {
                done(lyricOf.value(track.name()));
            };
        });
        // Songs resolved by a script: their lyrics are looked up once the load went out.
        f.scripts.resolveOnly(QStringLiteral("kw"), QStringLiteral("https://media.example.org/song.mp3"));
        const QList<Track> tracks{Track(makeSong(QStringLiteral("歌曲0"), QStringLiteral("歌手"), MusicSource::kuwo, QStringLiteral("100"))),
                                  Track(makeSong(QStringLiteral("歌曲1"), QStringLiteral("歌手"), MusicSource::kuwo, QStringLiteral("101")))};
        // Waits for one more load than there were on entry, then reports the media as ready. The
        // count is taken inside, after the track change was asked for, so this relies on the load
        // being issued later from the event loop.
        const auto startAndReady = [&f] {
            const qsizetype before = f.media.loads().size();
            QTRY_VERIFY_WITH_TIMEOUT(f.media.loads().size() > before, 20000);
            f.media.deliverReady();
            drainMainQueue();
        };
        p.setPlaylist(tracks, 0);
        startAndReady();
        // The answer is still held back here, so the two lines must be on show before any
        // translation exists.
        QTRY_COMPARE_WITH_TIMEOUT(p.lyrics().size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingCount(), 1, 20000);
        session.deliverAll();
        QTRY_COMPARE_WITH_TIMEOUT(translations(p.lyrics()),
                                  (QStringList{QStringLiteral("译：Hello darkness my old friend"),
                                               QStringLiteral("译：I've come to talk with you again")}), 20000);

        // The next track's lyric asks; the answer arrives only after yet another change.
        p.playQueueEntry(1);
        startAndReady();
        QTRY_COMPARE_WITH_TIMEOUT(p.lyrics().size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingCount(), 1, 20000);
        p.playQueueEntry(0);
        startAndReady();
        // Track 0's translation comes from the cache at once; track 1's late answer lands nowhere.
        QTRY_COMPARE_WITH_TIMEOUT(translations(p.lyrics()).first(), QStringLiteral("译：Hello darkness my old friend"), 20000);
        // Track 1's answer arrives while track 0 is playing. Had it been applied, the lyric would
        // shrink to track 1's single line, which the checks below rule out.
        session.deliverAll();
        QTRY_VERIFY_WITH_TIMEOUT(session.pendingCount() == 0, 20000);
        drainMainQueue();
        QCOMPARE(p.lyrics().size(), 2);
        QCOMPARE(p.lyrics().first().content, QStringLiteral("Hello darkness my old friend"));
        // One request for each of the two tracks; the return to track 0 added none.
        QCOMPARE(translator.requestCount(), 2);
    }

    // End to end over the real URL session: the endpoint's host is mapped to a loopback server
    // that answers as the web form does; the lines come back with their translations.
    void throughTheHostMap()
    {
        httplib::Server server;
        std::atomic<int> hits{0};
        // Runs on the server's thread, which is why the counter is atomic and the rest of the
        // handler works on locals.
        server.Get("/translate_a/single", [&hits](const httplib::Request &req, httplib::Response &res) {
            ++hits;
            UrlRequest asked;
            asked.url = QUrl(QStringLiteral("http://x/translate_a/single"));
            QUrlQuery query;
            // The server hands over decoded parameters while translate() decodes the query itself,
            // so the values are encoded again. Otherwise a break or a reserved character such as &
            // could be lost or split the query.
            for (const auto &[key, value] : req.params)
                query.addQueryItem(QString::fromStdString(key), QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(value))));
            asked.url.setQuery(query);
            const FakeUrlSession::Canned answer = translate(asked);
            res.set_content(answer.body.toStdString(), "application/json; charset=utf-8");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        // Checked before the thread is started: leaving the function with a joinable std::thread
        // would end the process.
        QVERIFY(port > 0);
        std::thread thread([&server] { server.listen_after_bind(); });
        hostmap::setMapForTesting(QStringLiteral("translate.googleapis.com=http://127.0.0.1:%1").arg(port));
        {
            // The inner scope destroys the translator and the session before the host map is reset
            // and the server is stopped.
            NetworkUrlSession session;
            MemorySettingsStore settings;
            LyricTranslator translator(&session, &settings);
            QList<LyricLine> result;
            translator.tryAutoTranslateLyricsIfNeeded(lines({QStringLiteral("Take on me, take me on"), QStringLiteral("I'll be gone in a day or two")}),
                                                      this, [&](QList<LyricLine> r) { result = r; });
            QTRY_COMPARE_WITH_TIMEOUT(result.size(), 2, 30000);
            QCOMPARE(translations(result), (QStringList{QStringLiteral("译：Take on me, take me on"),
                                                        QStringLiteral("译：I'll be gone in a day or two")}));
            QCOMPARE(hits.load(), 1);
        }
        hostmap::setMapForTesting(QString());
        // stop() has to come before join(), since the thread only ends once listen_after_bind()
        // returns.
        server.stop();
        thread.join();
    }

    void mergeByTime()
    {
        // The second line is 4 ms off the LRC time and still gets 二. The third has no counterpart
        // and stays untranslated, and 九 at 9 s matches no line and adds none.
        QList<LyricLine> song{LyricLine(1.0, QStringLiteral("One"), std::nullopt), LyricLine(2.004, QStringLiteral("Two"), std::nullopt),
                              LyricLine(3.0, QStringLiteral("Three"), std::nullopt)};
        const QList<LyricLine> result = merged(song, QStringLiteral("[00:01.00]一\n[00:02.00]二\n[00:09.00]九"));
        QCOMPARE(translations(result), (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("-")}));
        QCOMPARE(lyricTimeKey(2.004), lyricTimeKey(2.0));
        // 61.5 s is one minute and 1.50 s, written with two decimals.
        QCOMPARE(formatLrcTime(61.5), QStringLiteral("[01:01.50]"));
        // The well-known SHA-256 digest of the bytes "abc", in lowercase hex; hashing the string's
        // UTF-16 form would give another value.
        QCOMPARE(sha256Hex(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
};

QTEST_GUILESS_MAIN(tst_LyricTranslation)
#include "tst_lyrictranslation.moc"
