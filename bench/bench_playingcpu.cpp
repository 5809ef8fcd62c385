// CPU while playing: the app (with its script helper) playing a generated FLAC with a cover against
// "mpv --no-video" playing the same file, both with no audio output (ao=null plays in real
// time). The app runs twice: offscreen with its window shown, then in a real X window on a
// private Xvfb (software GL), where it is measured shown, unmapped (what minimising, hiding or
// another workspace does) and fully covered by another window, and shown with the player open
// (its large cover turning). Each side is measured over a
// window of N seconds (argument, default 10) from /proc/<pid>/stat once playback runs, rounds:
// argument 2 (default 3), the cases and mpv alternated; mpv's median of the whole run is the
// anchor. The app stays up between windows, paused while mpv is measured.
#include "benchapp.h"
#include "xserver.h"

#include <httplib.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <atomic>
#include <thread>

namespace {
constexpr double kOffscreenGoal = 3.0;
constexpr double kShownGoal = 4.0;    // a real window on software GL
constexpr double kUnseenGoal = 1.5;   // nothing drawn while nobody can see the window

bool waitPlaying(double beyond, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (benchapp::playedSeconds() <= beyond) {
        if (timer.elapsed() > ms)
            return false;
        benchapp::spin(100);
    }
    return true;
}

double mpvShare(const QString &mpv, const QString &file, int seconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(mpv, {QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--ao=null"),
                        QStringLiteral("--no-terminal"), file});
    if (!process.waitForStarted())
        return -1;
    benchapp::spin(2000);   // loaded and playing
    const double share = process.state() == QProcess::Running ? benchapp::coreShare(process.processId(), seconds * 1000) : -1;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return share;
}

// A 500 x 500 JPEG with detail in it, as a real cover has.
std::string coverJpeg()
{
    QImage image(500, 500, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < 10; ++i)
        painter.fillRect(0, i * 50, 500, 50, QColor::fromHsv(i * 36, 200, 230));
    painter.setPen(QPen(Qt::black, 6));
    painter.drawEllipse(QRect(60, 60, 380, 380));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes.toStdString();
}

struct Case {
    const char *name;
    double goal;
    std::function<void()> before;   // what is done to the window first
    std::function<void()> after;
    QList<double> shares;
};

// One app in env, playing link; for each round every case then mpv (order turned each round).
bool measure(const QProcessEnvironment &env, const QString &link, const QString &mpv, const QString &file, int seconds,
             int rounds, QList<Case> &cases, QList<double> &mpvShares, const std::function<void(qint64)> &started = {})
{
    benchapp::App tavrin(QStringLiteral(TAVRIN_APP_PATH), env);
    if (!tavrin.started() || !benchapp::waitForName(QStringLiteral("org.tavrin.Tavrin"), 60000)) {
        std::fprintf(stderr, "the app did not start\n");
        return false;
    }
    if (started)
        started(tavrin.pid());
    benchapp::spin(3000);
    if (const QString error = benchapp::sendLink(link); !error.isEmpty() || !waitPlaying(0.5, 60000)) {
        std::fprintf(stderr, "the app did not play the file %s\n", qPrintable(error));
        return false;
    }
    benchapp::mprisCall(QStringLiteral("Pause"));
    for (int i = 0; i < rounds; ++i) {
        QList<int> order;
        for (int c = 0; c <= cases.size(); ++c)
            order.append(c);
        if (i % 2)
            std::reverse(order.begin(), order.end());
        for (const int c : order) {
            if (c == cases.size()) {
                const double share = mpvShare(mpv, file, seconds);
                if (share < 0) {
                    std::fprintf(stderr, "mpv did not play the file\n");
                    return false;
                }
                mpvShares.append(share);
                continue;
            }
            Case &one = cases[c];
            if (one.before)
                one.before();
            const auto position = benchapp::mprisProperty(QStringLiteral("Position"));
            benchapp::mprisCall(QStringLiteral("Play"));
            if (!waitPlaying(position ? position->toLongLong() / 1e6 + 0.5 : 0.5, 30000)) {
                std::fprintf(stderr, "the app did not play on\n");
                return false;
            }
            benchapp::spin(1500);
            one.shares.append(benchapp::coreShare(tavrin.pid(), seconds * 1000));
            benchapp::mprisCall(QStringLiteral("Pause"));
            if (one.after)
                one.after();
            benchapp::spin(500);
        }
    }
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    if (!benchapp::ensurePrivateBus(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty() || !QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "mpv (scripts/bootstrap installs it) and a session bus are needed\n");
        return 1;
    }
    QTemporaryDir dir;
    // Long enough that neither side reaches the end: the app plays on across its windows.
    const QString file = benchapp::makeAudio(dir.path(), std::max(300, rounds * 3 * (seconds + 5) + 60));
    if (file.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the audio file\n");
        return 1;
    }
    QList<double> mpvShares;
    // The song has a cover, served on loopback: the player shows it turning, and its blur behind.
    httplib::Server covers;
    const std::string jpeg = coverJpeg();
    std::atomic<int> coverRequests = 0;
    covers.Get("/cover.jpg", [&](const httplib::Request &, httplib::Response &res) {
        ++coverRequests;
        res.set_content(jpeg, "image/jpeg");
    });
    const int coverPort = covers.bind_to_any_port("127.0.0.1");
    std::thread coverThread([&] { covers.listen_after_bind(); });
    const QString cover = QStringLiteral("http://127.0.0.1:%1/cover.jpg").arg(coverPort);
    struct StopCovers {
        httplib::Server &server;
        std::thread &thread;
        ~StopCovers() { server.stop(); thread.join(); }
    } stopCovers{covers, coverThread};

    QList<Case> offscreen{{"offscreen, window shown", kOffscreenGoal, {}, {}, {}}};
    {
        const QProcessEnvironment env = benchapp::appEnvironment(dir.filePath(QStringLiteral("offscreen")));
        const auto link = benchapp::installAsDownload(env, file, QStringLiteral("bench-playing"), cover);
        if (!link || !measure(env, *link, mpv, file, seconds, rounds, offscreen, mpvShares))
            return 1;
    }

    benchapp::XServer x;
    if (!x.started()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    quint32 window = 0;
    QList<Case> real{
        {"X window shown", kShownGoal, {}, {}, {}},
        // The bubble (where a first start puts it in a 430 x 720 window) opens the player with
        // its large turning cover; Escape closes it again.
        {"X window shown, player open", kShownGoal, [&] { x.click(window, 387, 601); benchapp::spin(1500); },
         [&] { x.key(window, QStringLiteral("Escape")); benchapp::spin(1000); }, {}},
        {"X window unmapped (minimised, hidden, other workspace)", kUnseenGoal, [&] { x.unmap(window); benchapp::spin(500); },
         [&] { x.map(window); }, {}},
        {"X window fully covered", kUnseenGoal, [&] { x.cover(); benchapp::spin(500); }, [&] { x.uncover(); }, {}},
    };
    {
        const QProcessEnvironment env = x.environment(benchapp::appEnvironment(dir.filePath(QStringLiteral("x")), false));
        const auto link = benchapp::installAsDownload(env, file, QStringLiteral("bench-playing"), cover);
        bool found = true;
        if (!link || !measure(env, *link, mpv, file, seconds, rounds, real, mpvShares, [&](qint64 pid) {
                window = x.windowOf(pid, 30000);
                found = window != 0;
            }))
            return 1;
        if (!found) {
            std::fprintf(stderr, "the app's X window was not found\n");
            return 1;
        }
    }

    const double anchor = benchapp::median(mpvShares);
    std::printf("playing, mpv --no-video (the anchor): %.2f %% of a core (median of %lld windows of %d s); load %s\n",
                anchor * 100, qlonglong(mpvShares.size()), seconds, qPrintable(benchapp::loadAverage()));
    for (const QList<Case> *group : {&offscreen, &real}) {
        for (const Case &one : *group) {
            const double share = benchapp::median(one.shares);
            const double ratio = anchor > 0 ? share / anchor : 0.0;
            std::printf("playing, app and helper, %s: %.2f %% of a core (median of %d), %.2f x mpv (goal <= %.1f: %s)\n",
                        one.name, share * 100, rounds, ratio, one.goal, anchor > 0 && ratio <= one.goal ? "met" : "NOT met");
        }
    }
    std::printf("the song's cover was asked for %d times over the two runs of the app\n", coverRequests.load());
    std::printf("load %s\n", qPrintable(benchapp::loadAverage()));
    return 0;
}
