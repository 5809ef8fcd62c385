// The rescue of a failed address driven alone: a recording host stands for the player, the
// starter and the resolver are real, the scripts are a fake whose answers the test chooses.
#include "playerfixture.h"
#include "recordinghost.h"
#include "platform/defaults/settingkeys.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Two distinct addresses let the recorded start event show which path won: this one is given for
// the track's own source, kOther only for requests to "kg".
const QString kGood = QStringLiteral("https://good.example.org/b.mp3");
const QString kOther = QStringLiteral("https://other.example.org/kg.mp3");

// Real queue, resolver, starter and rescue are wired to one fake script engine, one manual clock
// and one recording host. Members are built in declaration order and most take pointers to earlier
// ones, so the order must stay: rescue needs starter, starter needs resolver, queue and host.
struct RescueFixture {
    QTemporaryDir root;
    ManualClock clock;
    MemorySettingsStore settings;
    FakeScriptEngine scripts;
    AudioQualityManager quality{&settings};
    SourceResolver resolver{{&scripts, &quality, &settings, &clock, nullptr, FileLocations::under(root.path()), {}, {}}};
    PlayQueue queue{&settings};
    RecordingHost host;
    TrackStarter starter{{&scripts, &settings, &resolver, &host, &queue, {}, nullptr, nullptr}, &host};
    PlaybackRescue rescue{{&scripts, &resolver, &queue, &starter, &host}, &host};

    RescueFixture() { host.listenTo(&starter); }

    // The track (of source; "" for none) is current and its address came from origin.
    Track playing(const QString &source, TrackStarter::Origin origin, int handlers)
    {
        // The song has an id and a source but no address, so an address has to come from the
        // scripts' answers.
        const Track track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo,
                                   QStringLiteral("s1"), source));
        queue.setCurrent(track);
        starter.setOrigin(std::move(origin));
        scripts.handlerCount = handlers;
        return track;
    }
};

} // namespace

class tst_PlaybackRescue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each step of the rescue, from what the failed address came from to what the host is told.
    void steps_data()
    {
        QTest::addColumn<QString>("source");       // the track's source ("": none)
        QTest::addColumn<int>("handler");          // the handler that gave the failed address (-1: none)
        QTest::addColumn<QString>("quality");      // its quality
        QTest::addColumn<int>("handlers");
        QTest::addColumn<bool>("autoSwitch");
        QTest::addColumn<bool>("endsItem");        // false: only a stall
        QTest::addColumn<bool>("explained");       // the item said why already
        QTest::addColumn<QStringList>("events");
        // The script name in this text must match the scriptName that steps() gives the host.
        const QString hint = QStringLiteral("toast 音源脚本“甲脚本”无法播放这首歌，开启自动切换音源或换用其他脚本也许可以解决");
        const QString nothing = QStringLiteral("toast 这首歌无法播放，可用的音源都已尝试");
        const QString downgrade = QStringLiteral("toast 播放音质已降级：高音质 320k → 标准 128k");
        // Handler 0 failed at 320k and handler 1 exists, so the walk moves on at the same quality:
        // the fake answers with index 1, and both the script and the quality are reported before
        // the start.
        QTest::newRow("next handler") << "kw" << 0 << "320k" << 2 << true << true << false
            << QStringList{"hold", "script 乙脚本", "quality 320k", "toast 已切换至: 乙脚本", "start " + kGood + " at 42 play"};
        // With one handler there is no next one. The 320k request fails, the 128k one succeeds
        // from the same handler, so a downgrade is announced but no script change.
        QTest::newRow("lower quality, same script") << "kw" << 0 << "320k" << 1 << false << true << false
            << QStringList{"hold", "quality 128k", downgrade, "start " + kGood + " at 42 play"};
        // Handler 1 could answer here, yet with switching off it must not be used, and nothing
        // lies below 128k. The rescue stops and names the failed script.
        QTest::newRow("lowest quality, switch off") << "kw" << 0 << "128k" << 2 << false << true << false
            << QStringList{"hold", "stop", hint};
        // Same case as above, but the listener has already been told why, so the second message is
        // left out.
        QTest::newRow("lowest quality, switch off, item explained") << "kw" << 0 << "128k" << 2 << false << true << true
            << QStringList{"hold", "stop"};
        // Without a source there is nothing to ask the scripts for, so even with switching on the
        // result is a stop.
        QTest::newRow("no source") << "" << -1 << "" << 1 << true << true << false
            << QStringList{"hold", "stop", nothing};
        // No handler gave this address, so the rescue goes to other sources: the search finds the
        // "kg" song and that resolves to kOther. The single handler would have answered "kw" at
        // 128k, and the expected start shows it is not used.
        QTest::newRow("stored address, switch on: other sources") << "kw" << -1 << "" << 1 << true << true << false
            << QStringList{"hold", "toast 正尝试自动切换音源...", "quality 320k", "start " + kOther + " at 42 play"};
        // The three stall rows differ only in source and switch. A stall is acted on only for the
        // script's own source with switching on; otherwise not even a hold is recorded.
        QTest::newRow("stall of a platform song") << "kw" << 0 << "320k" << 2 << true << false << false << QStringList{};
        QTest::newRow("stall, switch off") << "myscript" << 0 << "320k" << 2 << false << false << false << QStringList{};
        QTest::newRow("stall of a script song, switch on") << "myscript" << 0 << "320k" << 2 << true << false << false
            << QStringList{"hold", "script 乙脚本", "quality 320k", "toast 已切换至: 乙脚本", "start " + kGood + " at 42 play"};
    }
    void steps()
    {
        QFETCH(QString, source);
        QFETCH(int, handler);
        QFETCH(QString, quality);
        QFETCH(int, handlers);
        QFETCH(bool, autoSwitch);
        QFETCH(bool, endsItem);
        QFETCH(bool, explained);
        QFETCH(QStringList, events);
        RescueFixture f;
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, autoSwitch);
        // Handler 0 never answers again; handler 1 answers at any quality, handler 0 at 128k when
        // it is the only one. Other sources answer through "kg".
        f.scripts.urlAnswer = [handlers](const FakeScriptEngine::UrlRequest &r) -> Result<ScriptEngine::ResolvedUrl> {
            // This check must come first: with two handlers the next branch would also accept a
            // "kg" request and return the wrong address.
            if (r.source == u"kg")
                return ScriptEngine::ResolvedUrl{kOther, QStringLiteral("丙脚本"), 0};
            // A walk that begins at handler 0 or 1 reaches handler 1; one that begins at 2 is
            // already past it and fails.
            if (handlers > 1 && r.startIndex <= 1)
                return ScriptEngine::ResolvedUrl{kGood, QStringLiteral("乙脚本"), 1};
            // Example for one handler: "kw" at 320k falls through to the failure, "kw" at 128k
            // gets kGood from index 0.
            if (handlers == 1 && r.quality == u"128k")
                return ScriptEngine::ResolvedUrl{kGood, QStringLiteral("甲脚本"), 0};
            return FakeScriptEngine::failure();
        };
        // The match has the same title and artist as the playing track but another source and id,
        // so it can stand in for it.
        f.scripts.searchAnswers.insert(QStringLiteral("kg"), QList<Song>{makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"),
                                                                               MusicSource::kugou, QStringLiteral("kg1"))});
        f.host.explained = explained;
        f.host.scriptName = QStringLiteral("甲脚本");
        TrackStarter::Origin origin;
        // A handler of -1 leaves the origin at its default, which stands for an address no script
        // gave.
        if (handler >= 0)
            origin = {handler, quality, source};
        f.playing(source, origin, handlers);

        f.rescue.itemFailed(endsItem);
        drainMainQueue();
        // A further minute passes on the manual clock before the comparison, so a late event would
        // also break the exact, ordered list.
        f.clock.advance(60s);
        drainMainQueue();
        QCOMPARE(f.host.events, events);
    }

    // A newer start (another song, or the same song resolved again after the scripts reloaded)
    // ends the rescue wherever it stands: nothing it waited for acts afterwards.
    void supersededMidWalk_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("sameSong");
        for (const char *stage : {"next handler", "lower quality", "search"}) {
            QTest::newRow(QByteArray(stage).append(", another song").constData()) << QString::fromLatin1(stage) << false;
            QTest::newRow(QByteArray(stage).append(", same song again").constData()) << QString::fromLatin1(stage) << true;
        }
    }
    void supersededMidWalk()
    {
        QFETCH(QString, stage);
        QFETCH(bool, sameSong);
        RescueFixture f;
        // Switching is off only for the quality stage, where the single handler leaves a lower
        // quality as the next step.
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, stage != u"lower quality");
        f.scripts.holdUrlRequests = true;
        f.scripts.holdSearches = true;
        // The origin and handler count choose the stage: a default origin leads to the search, two
        // handlers to the next handler, one handler to 128k.
        const Track track = f.playing(QStringLiteral("kw"),
                                      stage == u"search" ? TrackStarter::Origin{} : TrackStarter::Origin{0, "320k", "kw"},
                                      stage == u"next handler" ? 2 : 1);
        f.rescue.itemFailed(true);
        drainMainQueue();
        // Counted before the newer start, which may hold requests of its own; only those of the
        // rescue are released below.
        const qsizetype heldRequests = f.scripts.heldRequests.size();
        const qsizetype heldSearches = f.scripts.heldSearches.size();
        QCOMPARE(heldSearches, stage == u"search" ? 1 : 0);
        QCOMPARE(heldRequests, stage == u"search" ? 0 : 1);

        // Here the current track stays the same, so comparing tracks could not reveal that the
        // rescue is out of date.
        if (sameSong) {
            f.starter.resolve(track, QStringLiteral("kw"), 10.0, true, true, false);
        } else {
            const Track other(makeSong(QStringLiteral("七里香"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s2")));
            f.queue.setCurrent(other);
            f.starter.begin(other);
        }
        drainMainQueue();
        // Events of the rescue so far and of the newer start are dropped, so whatever is recorded
        // from here on was caused by the late answers.
        f.host.events.clear();

        // What the rescue waited for arrives now.
        for (qsizetype i = 0; i < heldRequests; ++i)
            f.scripts.releaseHeld(int(i), ScriptEngine::ResolvedUrl{kGood, QStringLiteral("乙脚本"), 1});
        for (qsizetype i = 0; i < heldSearches; ++i)
            f.scripts.heldSearches.at(i)();
        drainMainQueue();
        QCOMPARE(f.host.events, QStringList{});
        // A rescue that carried on after its late answer could start another search, so the count
        // must stay at one for the search stage and zero for the others.
        QCOMPARE(f.scripts.searches.size(), heldSearches);
    }
};

QTEST_GUILESS_MAIN(tst_PlaybackRescue)
#include "tst_playbackrescue.moc"
