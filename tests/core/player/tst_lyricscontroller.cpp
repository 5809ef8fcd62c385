// Where the player's lyrics come from, in order: the downloaded file, the song's platform
// adapter, the built-in lyric service, then the scripts' own lyric handlers. The first that
// yields lines wins and nothing after it is asked.
#include "core/models/musicsourceprotocol.h"
#include "core/player/lyricscontroller.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Runs what is already queued, and what that queues in turn, for a bounded number of rounds. The
// test calls it after the result is out, so that a question asked too late would still reach the
// log.
void drain()
{
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The one failure the fake engine gives, whatever it is asked.
Error noLyric()
{
    return Error{QStringLiteral("JSEngine"), -2, QStringLiteral("未能获取歌词")};
}

// Writes every lyric question into one log; answers with the text set for it (none: an error).
class RecordingEngine final : public ScriptEngine {
public:
    // The log belongs to the test and is shared with LyricAdapter, so one list shows the order
    // across both.
    explicit RecordingEngine(QStringList *log) : m_log(log) {}
    // The two lyric paths have separate answers, so a test can let one fail and the other succeed.
    std::optional<QString> customAnswer;
    std::optional<QString> scriptsAnswer;

    void resolveCustomLyrics(const QString &songId, const QString &source, TextCompletion completion) override
    {
        *m_log << QStringLiteral("built-in %1 %2").arg(songId, source);
        // The question is in the log before its answer is queued, so an unanswered question is
        // recorded too.
        answerLater(customAnswer, std::move(completion));
    }
    // The id is read from the songmid field of musicInfo, so the log line also checks that the
    // controller put the song's id there. The source comes first here: "scripts kw 42" against
    // "built-in 42 kw".
    void resolveLyrics(const QString &source, const QJsonObject &musicInfo, TextCompletion completion) override
    {
        *m_log << QStringLiteral("scripts %1 %2").arg(source, musicInfo.value(u"songmid").toString());
        answerLater(scriptsAnswer, std::move(completion));
    }
    void resolveMusicUrl(const QString &, const QJsonObject &, const QString &, int, UrlCompletion c) override
    {
        c(noLyric());
    }
    void searchSongs(const QString &, const QString &, int, SongsCompletion c) override { c(noLyric()); }
    QList<QVariantMap> getRegisteredSources() const override { return {}; }
    int getHandlerCount(const QString &) const override { return 1; }
    QString lastResolvedScriptName() const override { return {}; }
    int lastResolvedHandlerIndex() const override { return 0; }
    void loadScripts(const QStringList &) override {}

private:
    void answerLater(const std::optional<QString> &text, TextCompletion completion)
    {
        // The answer is settled now and delivered on a later turn, so the controller has to keep
        // its state across turns between asking and hearing back.
        const Result<QString> result = text ? Result<QString>(*text) : Result<QString>(noLyric());
        QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
    }
    QStringList *m_log;
};

// Answers fetchLyric inside the call, while RecordingEngine answers on a later turn; the
// controller meets both kinds within one fetch. The other requests fail with NoData, as this test
// has no use for them.
class LyricAdapter final : public MusicSourceProtocol {
public:
    LyricAdapter(QString code, QStringList *log) : m_code(std::move(code)), m_log(log) {}
    std::optional<QString> answer;

    QString id() const override { return m_code; }
    QString name() const override { return m_code; }
    QList<SortOption> sortOptions() const override { return {}; }
    void fetchTags(Completion<QList<TagCategory>> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void fetchPlaylists(const std::optional<Tag> &, const QString &, int, Completion<QList<Playlist>> c) override
    {
        c(adaptererror::make(adaptererror::NoData));
    }
    void fetchPlaylistDetail(const QString &, Completion<QList<Song>> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void searchSongs(const QString &, int, Completion<QList<Song>> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void searchPlaylists(const QString &, int, Completion<QList<Playlist>> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void fetchPlaylistSummary(const QString &, Completion<PlaylistSummary> c) override { c(adaptererror::make(adaptererror::NoData)); }
    void fetchLyric(const QString &songId, Completion<Lyric> c) override
    {
        *m_log << QStringLiteral("adapter %1").arg(songId);
        // Fills just the lyric text; the three other fields stay unset.
        if (answer)
            c(Lyric{*answer, std::nullopt, std::nullopt, std::nullopt});
        else
            c(adaptererror::make(adaptererror::NoData));
    }

private:
    QString m_code;
    QStringList *m_log;
};

} // namespace

class tst_LyricsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void asksInOrderUntilOneAnswers_data()
    {
        // Each row names one place that has the lyric and the questions expected up to it, so
        // asking past the winner or skipping a place fails the comparison.
        QTest::addColumn<QString>("answering");   // the one place that has the lyric
        QTest::addColumn<QString>("source");      // the track's source code
        QTest::addColumn<QStringList>("asked");
        const QString file = QStringLiteral("file");
        // Text as it appears in the log. The plain words in the first column are what the test
        // body compares against; for the file the two are the same.
        const QString adapter = QStringLiteral("adapter 42");
        const QString builtIn = QStringLiteral("built-in 42 kw");
        const QString scripts = QStringLiteral("scripts kw 42");
        QTest::newRow("downloaded file") << file << QStringLiteral("kw") << QStringList{file};
        QTest::newRow("platform adapter") << QStringLiteral("adapter") << QStringLiteral("kw")
                                          << QStringList{file, adapter};
        QTest::newRow("built-in service before the scripts") << QStringLiteral("built-in") << QStringLiteral("kw")
                                                             << QStringList{file, adapter, builtIn};
        QTest::newRow("scripts last") << QStringLiteral("scripts") << QStringLiteral("kw")
                                      << QStringList{file, adapter, builtIn, scripts};
        // With no answer anywhere, the whole chain is asked and an empty result is still
        // published.
        QTest::newRow("nowhere") << QString() << QStringLiteral("kw") << QStringList{file, adapter, builtIn, scripts};
        // A script source has no adapter: the built-in service, then the scripts.
        QTest::newRow("script source") << QStringLiteral("scripts") << QStringLiteral("myscript")
                                       << QStringList{file, QStringLiteral("built-in 42 myscript"),
                                                      QStringLiteral("scripts myscript 42")};
    }
    void asksInOrderUntilOneAnswers()
    {
        QFETCH(QString, answering);
        QFETCH(QString, source);
        QFETCH(QStringList, asked);
        // Stands above the engine and the adapter because both keep its address.
        QStringList log;
        RecordingEngine engine(&log);
        LyricAdapter kuwo(QStringLiteral("kw"), &log);
        // The text names the place it came from, so the line checked at the end tells which one
        // won.
        const QString lrc = QStringLiteral("[00:01.00]来自") + answering;
        // At most one of the places gets the text; the rest keep their unset answer and report an
        // error.
        if (answering == u"adapter")
            kuwo.answer = lrc;
        if (answering == u"built-in")
            engine.customAnswer = lrc;
        if (answering == u"scripts")
            engine.scriptsAnswer = lrc;
        LyricsController::Dependencies deps;
        deps.scripts = &engine;
        // Captures kuwo by reference, which holds because the controller is declared later and so
        // destroyed first. myscript gets null, and no adapter line shows up in its log.
        deps.adapters = [&kuwo](const QString &code) -> MusicSourceProtocol * {
            return code == u"kw" ? &kuwo : nullptr;
        };
        // Answers within the call, and nullopt stands for a song without a lyric file.
        deps.localLyrics = [&log, answering, lrc](const Track &, QObject *, LyricsController::LocalLyricsAnswer done) {
            log << QStringLiteral("file");
            done(answering == u"file" ? std::optional<QString>(lrc) : std::nullopt);
        };
        LyricsController lyrics(deps);
        // Set up before fetch, since file and adapter answer inside the call and the result may be
        // out before fetch returns.
        QSignalSpy published(&lyrics, &LyricsController::published);

        // The row's source goes in as the custom source while the platform stays kuwo, so for
        // myscript the questions have to follow the custom one.
        lyrics.fetch(Track(Song{QUuid::createUuid(), QStringLiteral("歌"), QStringLiteral("歌手"), {}, std::nullopt, 200,
                                MusicSource::kuwo, QStringLiteral("42"), source, std::nullopt}),
                     true);
        // The count is looked at first because wait() needs a new signal: if the result came
        // during fetch, it would sit out the whole 30 seconds and fail.
        QVERIFY(published.count() == 1 || published.wait(30000));
        drain();
        // Comes after drain, so a question sent after publishing would make the list too long, and
        // a second result would raise the count checked next.
        QCOMPARE(log, asked);
        QCOMPARE(published.count(), 1);
        // Holds for the "nowhere" row as well: loading must end even when no place has the lyric.
        QVERIFY(!lyrics.isLoading());
        if (answering.isEmpty()) {
            QVERIFY(lyrics.lines().isEmpty());
        } else {
            QCOMPARE(lyrics.lines().size(), 1);
            QCOMPARE(lyrics.lines().first().content, QStringLiteral("来自") + answering);
        }
    }
};

QTEST_GUILESS_MAIN(tst_LyricsController)
#include "tst_lyricscontroller.moc"
