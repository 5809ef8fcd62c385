// The FLAC playability probe races a 1.2 s wait; when the wait wins the probe is cancelled.
#include "core/player/sourceresolver.h"
#include "platform/dispatch/clock.h"

#include <QtTest>

using namespace std::chrono_literals;

class tst_SourceResolver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void probeRace_data()
    {
        QTest::addColumn<int>("answerAfterMs");   // -1: the probe never answers in time
        QTest::addColumn<bool>("probeSays");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("probe first, playable") << 500 << true << true << false;
        QTest::newRow("probe first, not audio") << 500 << false << false << false;
        QTest::newRow("wait wins: playable, probe cancelled") << -1 << false << true << true;
    }
    void probeRace()
    {
        QFETCH(int, answerAfterMs);
        QFETCH(bool, probeSays);
        QFETCH(bool, playable);
        QFETCH(bool, cancelled);
        ManualClock clock;
        int cancels = 0;
        int probes = 0;
        HttpHeaders sentHeaders;
        std::function<void(bool)> probeDone;
        SourceResolver::Dependencies deps;
        deps.clock = &clock;
        deps.probe = [&](const QUrl &, const HttpHeaders &headers, QObject *, std::function<void(bool)> done) {
            ++probes;
            sentHeaders = headers;
            probeDone = std::move(done);
            return std::function<void()>([&cancels] { ++cancels; });
        };
        SourceResolver resolver(deps);
        std::optional<bool> result;
        resolver.validatePlayable(QStringLiteral("https://er.sycdn.kuwo.cn/a.flac"), [&result](bool ok) { result = ok; });
        QCOMPARE(probes, 1);
        // The probe asks with the stream's own headers and the cleaned address's host rules.
        QVERIFY(!sentHeaders.isEmpty());
        if (answerAfterMs >= 0) {
            clock.advance(std::chrono::milliseconds(answerAfterMs));
            probeDone(probeSays);
        } else {
            clock.advance(1199ms);
            QVERIFY(!result);
            clock.advance(1ms);
            probeDone(false);   // a late answer after the cancel changes nothing
        }
        QCOMPARE(result, std::optional<bool>(playable));
        QCOMPARE(cancels, cancelled ? 1 : 0);
        QCOMPARE(clock.pendingCount(), 0);   // the wait is gone once the probe answered
    }

    // Other addresses are not probed.
    void onlyFlacIsProbed()
    {
        ManualClock clock;
        int probes = 0;
        SourceResolver::Dependencies deps;
        deps.clock = &clock;
        deps.probe = [&probes](const QUrl &, const HttpHeaders &, QObject *, std::function<void(bool)>) {
            ++probes;
            return std::function<void()>();
        };
        SourceResolver resolver(deps);
        std::optional<bool> result;
        resolver.validatePlayable(QStringLiteral("https://cdn.example.org/a.mp3"), [&result](bool ok) { result = ok; });
        QCOMPARE(result, std::optional<bool>(true));
        QCOMPARE(probes, 0);
    }
};

QTEST_GUILESS_MAIN(tst_SourceResolver)
#include "tst_sourceresolver.moc"
