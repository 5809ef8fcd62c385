// A song whose address cannot be opened goes on to the next script, a lower quality and other
// sources; when nothing is left it stops with a message. The state is "playing" only once the
// item is ready and its sound runs.
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using EndReason = MediaEngine::EndReason;

namespace {

const QString kBad = QStringLiteral("https://bad.example.org/a.mp3");
const QString kGood = QStringLiteral("https://good.example.org/b.mp3");
const QString kOther = QStringLiteral("https://other.example.org/kg.mp3");

// Handler 0 ("甲脚本") answers only at 320k, with an address that will not open; handler 1
// ("乙脚本") answers at any quality. The other platforms answer only when asked to.
void scriptTable(PlayerFixture &f, int scripts, bool otherSourceHasIt)
{
    f.scripts.handlerCount = scripts;
    f.scripts.urlAnswer = [scripts](const FakeScriptEngine::UrlRequest &r) -> Result<ScriptEngine::ResolvedUrl> {
        if (r.source == u"kg")
            return ScriptEngine::ResolvedUrl{kOther, QStringLiteral("乙脚本"), std::min(1, scripts - 1)};
        for (int h = r.startIndex; h < scripts; ++h) {
            if (h == 0 && r.quality == u"320k")
                return ScriptEngine::ResolvedUrl{kBad, QStringLiteral("甲脚本"), 0};
            if (h == 1)
                return ScriptEngine::ResolvedUrl{kGood, QStringLiteral("乙脚本"), 1};
        }
        return FakeScriptEngine::failure();
    };
    if (otherSourceHasIt) {
        Song hit = makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kugou, QStringLiteral("kg1"));
        f.scripts.searchAnswers.insert(QStringLiteral("kg"), QList<Song>{hit});
    }
}

void fail(PlayerFixture &f, const QString &how)
{
    if (how == u"not audio")
        f.media.deliverEnd(EndReason::Error, 0, QStringLiteral("unrecognized file format"));
    else if (how == u"http 403")
        f.media.deliverEnd(EndReason::Error, 0, QStringLiteral("HTTP error 403 Forbidden"));
    else
        f.advance(15s);   // the readiness watchdog
    drainMainQueue();
}

bool shownPlaying(const AudioPlayer &p)
{
    return p.isPlaying() || (p.nowPlayingInfo() && p.nowPlayingInfo()->playbackRate > 0);
}

} // namespace

class tst_PlayerRescue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rescueTable_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("scripts");
        QTest::addColumn<bool>("autoSwitch");
        QTest::addColumn<bool>("otherSource");
        QTest::addColumn<QString>("plays");   // the address opened next; empty: none
        QTest::addColumn<QString>("toast");   // the message left at the end
        const QString scriptHint =
            QStringLiteral("音源脚本“甲脚本”无法播放这首歌，开启自动切换音源或换用其他脚本也许可以解决");
        const QString nothingLeft = QStringLiteral("这首歌无法播放，可用的音源都已尝试");
        for (const QString &failure : {QStringLiteral("not audio"), QStringLiteral("http 403"), QStringLiteral("timeout")}) {
            const QByteArray f = failure.toUtf8();
            QTest::newRow(QByteArray(f + ", two scripts, switch on").constData()) << failure << 2 << true << false << kGood
                                                           << QStringLiteral("已切换至: 乙脚本");
            QTest::newRow(QByteArray(f + ", two scripts, switch off").constData()) << failure << 2 << false << false << QString() << scriptHint;
            QTest::newRow(QByteArray(f + ", one script, switch on, other platform").constData()) << failure << 1 << true << true << kOther
                                                                          << QStringLiteral("正尝试自动切换音源...");
            QTest::newRow(QByteArray(f + ", one script, switch on, nothing left").constData()) << failure << 1 << true << false << QString()
                                                                        << nothingLeft;
            QTest::newRow(QByteArray(f + ", one script, switch off").constData()) << failure << 1 << false << true << QString() << scriptHint;
        }
    }
    // A song of a platform ("kw"): its address comes from the scripts like any other.
    void rescueTable()
    {
        QFETCH(QString, failure);
        QFETCH(int, scripts);
        QFETCH(bool, autoSwitch);
        QFETCH(bool, otherSource);
        QFETCH(QString, plays);
        QFETCH(QString, toast);
        PlayerFixture f;
        f.settings.setBoolean(settingkeys::kAutoSwitchSource.name, autoSwitch);
        scriptTable(f, scripts, otherSource);
        AudioPlayer &p = f.build();
        p.play(Track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s1"))));
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 1, 30000);
        QCOMPARE(f.media.lastLoad().url.toString(), kBad);
        // Opening, not yet sound: not "playing", in the window or over MPRIS.
        QVERIFY(!shownPlaying(p));

        fail(f, failure);
        QVERIFY(!shownPlaying(p));
        drainMainQueue();
        if (plays.isEmpty()) {
            QCOMPARE(f.media.loads().size(), 1);
            QVERIFY(!p.playbackController()->hasActivePlayer());
            QVERIFY(!shownPlaying(p));
            QCOMPARE(f.lastToast(), std::optional<QString>(toast));
            // Nothing is left running for the failed song.
            f.advance(30s);
            QCOMPARE(f.media.loads().size(), 1);
            QVERIFY(!shownPlaying(p));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.media.loads().size(), 2, 30000);
        QCOMPARE(f.media.lastLoad().url.toString(), plays);
        QCOMPARE(f.lastToast(), std::optional<QString>(toast));
        QVERIFY(!shownPlaying(p));
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(p.isPlaying());
        QVERIFY(p.nowPlayingInfo() && p.nowPlayingInfo()->playbackRate > 0);
        // The track stays the one the user chose.
        QCOMPARE(p.currentTrack()->source(), std::optional<QString>(QStringLiteral("kw")));
    }

    // A step of the walk may ask every handler after its start; each of them gets the whole
    // deadline, so a slow first script never keeps the walk from the next one.
    void eachHandlerHasItsOwnDeadline_data()
    {
        QTest::addColumn<int>("handlers");
        QTest::addColumn<int>("answerAfterSeconds");
        QTest::addColumn<bool>("plays");
        QTest::newRow("one handler, in time") << 1 << 19 << true;
        QTest::newRow("one handler, too late") << 1 << 21 << false;
        QTest::newRow("two handlers, second answers at 35 s") << 2 << 35 << true;
        QTest::newRow("two handlers, too late") << 2 << 41 << false;
    }
    void eachHandlerHasItsOwnDeadline()
    {
        QFETCH(int, handlers);
        QFETCH(int, answerAfterSeconds);
        QFETCH(bool, plays);
        PlayerFixture f;
        f.scripts.handlerCount = handlers;
        f.scripts.holdUrlRequests = true;
        f.scripts.holdSearches = true;
        AudioPlayer &p = f.build();
        p.play(Track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s1"),
                              QStringLiteral("myscript"))));
        drainMainQueue();
        QCOMPARE(f.scripts.urlRequests.size(), 1);
        f.advance(std::chrono::seconds(answerAfterSeconds));
        f.scripts.releaseHeld(0, ScriptEngine::ResolvedUrl{kGood, QStringLiteral("乙脚本"), handlers - 1});
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), plays ? 1 : 0);
        QCOMPARE(f.scripts.searches.isEmpty(), plays);
    }

    // Play pressed while the item still opens changes the wish, never the shown state.
    void playPressedWhileOpeningIsNotPlaying()
    {
        PlayerFixture f;
        AudioPlayer &p = f.build();
        p.play(addressedTracks(1).first());
        drainMainQueue();
        QCOMPARE(f.media.loads().size(), 1);
        p.togglePlayPause();
        QVERIFY(!p.isPlaying());
        p.togglePlayPause();
        QVERIFY(!p.isPlaying());
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(p.isPlaying());
        QVERIFY(f.media.calls().contains(QStringLiteral("play")));

        // Paused while opening: readiness holds.
        p.play(addressedTracks(2).last());
        drainMainQueue();
        p.togglePlayPause();
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(!p.isPlaying());
        QVERIFY(f.media.isPaused());
    }

    // First start without any script: one message that a script is needed, with its action.
    void noScriptSaysWhatIsNeeded()
    {
        PlayerFixture f;
        f.scripts.handlerCount = 0;
        AudioPlayer &p = f.build();
        QSignalSpy needed(&p, &AudioPlayer::sourceScriptNeeded);
        QSignalSpy toasts(&p, &PlayerControl::toastRequested);
        p.play(Track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s1"))));
        drainMainQueue();
        f.advance(100ms);
        QCOMPARE(needed.count(), 1);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.first().first().toString(), AudioPlayer::kSourceScriptNeededMessage);
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("openScriptLibrary"));
        QVERIFY(f.scripts.searches.isEmpty());
        QVERIFY(!p.isPlaying());
    }
};

QTEST_GUILESS_MAIN(tst_PlayerRescue)
#include "tst_playerrescue.moc"
