// A compressed answer of about 1 MB that would inflate to 1 GiB, fetched through the URL session
// from a loopback server: prints the longest time the main thread went without an event-loop
// turn while the answer was received and refused, the peak memory it added, and the whole time.
// The goal: no main-thread stall past 100 ms, memory near the body cap.
#include "platform/net/networkurlsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <httplib.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <thread>

namespace {

QByteArray gigabyteOfZeros()
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < 1024; ++i) {
        zs.next_in = reinterpret_cast<Bytef *>(zeros.data());
        zs.avail_in = uInt(zeros.size());
        const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

long peakResidentKb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray packed = gigabyteOfZeros();
    httplib::Server server;
    server.Get("/bomb", [&packed](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(packed.constData(), size_t(packed.size()), "application/octet-stream");
    });
    // The same bytes sent as they are: the floor the loaded machine sets for the gaps.
    server.Get("/plain", [&packed](const httplib::Request &, httplib::Response &res) {
        res.set_content(packed.constData(), size_t(packed.size()), "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    NetworkUrlSession session;
    for (int round = 0; round < 6; ++round) {
        const bool plain = round % 2 == 1;
        UrlRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(plain ? u"plain" : u"bomb"));
        request.maxBodyBytes = 32LL * 1024 * 1024;
        const long before = peakResidentKb();
        QElapsedTimer total;
        QElapsedTimer sinceTurn;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTurn.restart());
        });
        bool done = false;
        QString outcome;
        total.start();
        sinceTurn.start();
        ticker.start();
        session.dataTask(request, &app, [&](Result<UrlResponse> r) {
            outcome = r ? QStringLiteral("accepted (%1 bytes)").arg(r->bodyOrEmpty().size()) : r.error().message;
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ticker.stop();
        std::printf("%s round %d: %lld KB on the wire, longest main-thread gap %lld ms, peak memory +%ld MB, "
                    "%lld ms in all, outcome: %s\n",
                    plain ? "plain  " : "inflate", round / 2 + 1, qint64(packed.size() / 1024), longestGap, (peakResidentKb() - before) / 1024,
                    total.elapsed(), qPrintable(outcome));
    }
    server.stop();
    serving.join();
    return 0;
}
