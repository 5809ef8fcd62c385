/*
 * Checks that audio probes end when they should: at their deadline, on cancel, or when the I/O
 * side shuts down. Each test probes a loopback server that answers at once but never finishes its
 * body, so a probe cannot end by reading to the end. The tests wait until the server has counted
 * requests before they act, which makes sure probes are really in progress.
 */
#include "platform/dispatch/dispatch.h"
#include "platform/media/audioprobe.h"

#include <QThreadPool>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A loopback server whose audio addresses drip: headers at once, then one byte now and then,
// until the server stops.
class DripServer {
public:
    DripServer()
    {
        // A dripping response holds its worker until it ends, so the pool is wide enough for many
        // connections to drip at the same time. httplib takes ownership of the pool.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        m_server.Get("/drip.flac", [this](const httplib::Request &, httplib::Response &res) {
            ++m_requests;
            // Chunked transfer announces no length, so the client cannot tell how much is still to
            // come.
            res.set_chunked_content_provider("audio/flac", [this](size_t offset, httplib::DataSink &sink) {
                if (m_stopping)
                    return false;
                if (offset == 0)
                    return sink.write("fLaC", 4);
                std::this_thread::sleep_for(100ms);
                // One byte per 100 ms keeps the connection active without ever supplying a usable
                // stream. A failed write, as when the client has gone, ends the response too.
                return !m_stopping && sink.write("\0", 1);
            });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~DripServer()
    {
        // Set first so that running providers return false after at most their current sleep; the
        // join would otherwise wait on responses that never end.
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/drip.flac").arg(m_port)); }
    int requests() const { return m_requests; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    int m_port = 0;
};

} // namespace

class tst_AudioProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // However slowly the bytes come, the probe ends at its deadline.
    void dripStopsAtTheDeadline()
    {
        DripServer server;
        // The call blocks. About fifteen bytes drip in during the 1.5 seconds, so data is still
        // arriving when the deadline passes.
        const Result<AudioInfo> info = audioprobe::probe(server.url(), {}, 1500ms);
        QVERIFY(!info);
        QCOMPARE(info.error().code, int(audioprobe::DeadlinePassed));
        // One request shows that the probe did not start over.
        QCOMPARE(server.requests(), 1);
    }

    void cancelledProbeAnswersAtOnce()
    {
        DripServer server;
        QObject context;
        std::optional<Result<AudioInfo>> answer;
        // A deadline far beyond the test's wait: only the cancel can end it.
        const audioprobe::CancelToken cancel = audioprobe::probeAsync(
            server.url(), {}, &context, [&answer](Result<AudioInfo> info) { answer = std::move(info); }, 3600s);
        // Waits for the request to arrive, so the cancel meets a probe that is running and not one
        // still queued.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests(), 1, 30000);
        QVERIFY(!answer);
        cancel->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QVERIFY(!*answer);
        QCOMPARE(answer->error().code, int(audioprobe::Cancelled));
    }

    // Probes that hang keep the I/O pool busy, never the pool that saves use.
    void hangingProbesLeaveTheGlobalPoolFree()
    {
        DripServer server;
        QObject context;
        // One more than the global pool has threads: with 8 threads, 9 probes, enough to fill that
        // pool if they ran there.
        const int count = QThreadPool::globalInstance()->maxThreadCount() + 1;
        QList<audioprobe::CancelToken> probes;
        int answers = 0;
        for (int i = 0; i < count; ++i)
            probes.append(audioprobe::probeAsync(server.url(), {}, &context, [&answers](Result<AudioInfo>) { ++answers; },
                                                 3600s));
        // Asks for four requests at most, since the remaining probes may still be queued.
        QTRY_VERIFY_WITH_TIMEOUT(server.requests() >= std::min(count, 4), 30000);
        std::atomic<bool> saved{false};
        dispatch::global([&saved] { saved = true; });
        QTRY_VERIFY_WITH_TIMEOUT(saved.load(), 30000);
        // No probe has answered, so the global task ran while they were all still pending.
        QCOMPARE(answers, 0);
        for (const audioprobe::CancelToken &probe : std::as_const(probes))
            probe->cancel();
        // Each probe must answer its cancel, whether or not its request ever reached the server.
        QTRY_COMPARE_WITH_TIMEOUT(answers, count, 30000);
    }

    // Last: quitting ends every probe, and the I/O pool is idle before the wait runs out.
    void quitStopsRunningProbes()
    {
        DripServer server;
        QObject context;
        std::optional<Result<AudioInfo>> answer;
        // The token is not kept, so with an hour's deadline only the shutdown below can end this
        // probe.
        audioprobe::probeAsync(server.url(), {}, &context, [&answer](Result<AudioInfo> info) { answer = std::move(info); },
                               3600s);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests(), 1, 30000);
        // Qt Test runs slots in the order they are declared. This one stays last because the
        // shutdown state it sets would meet any test after it.
        QVERIFY(dispatch::shutDownIo(30000));
        QVERIFY(dispatch::isShuttingDown());
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QCOMPARE(answer->error().code, int(audioprobe::Cancelled));
    }
};

QTEST_GUILESS_MAIN(tst_AudioProbe)
#include "tst_audioprobe.moc"
