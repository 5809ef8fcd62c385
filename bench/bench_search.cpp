// Search on the real search screen, with one source and with all: six platform sources that each fetch their
// answer from a loopback server (which holds each one back for its own delay: 15 to 240 ms) and
// answer from a worker thread, as the network adapters do. Timed per search: from the last
// source's answer (its completion being called) to the first frame that shows every row and
// no longer searches. The anchor is the last answer itself. The bench runs itself twice,
// offscreen and in a real X window on a private Xvfb (where the app draws with Qt Quick's
// software renderer), and prints both; the basic render loop, so frames are drawn on the main
// thread. --here: one run on the platform QT_QPA_PLATFORM names (offscreen when unset).
#include "appfakes/fakefavoritesstore.h"
#include "appfakes/fakeplayercontrol.h"
#include "appservices.h"
#include "core/library/searchhistorymanager.h"
#include "core/models/musicsourceprotocol.h"
#include "imageloader.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "scenebackend.h"
#include "searchviewmodel.h"
#include "xserver.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SearchPlugin)

namespace {
constexpr double kGoalMs = 10;
constexpr int kRowsPerSource = 30;

QElapsedTimer g_clock;
std::atomic<qint64> g_lastAnswerNs{0};

// A platform whose song search asks the loopback server and answers from a pool thread.
class LoopbackSource final : public MusicSourceProtocol {
public:
    LoopbackSource(QString code, int port, int delayMs) : m_code(std::move(code)), m_port(port), m_delayMs(delayMs) {}

    QString id() const override { return m_code; }
    QString name() const override { return m_code; }
    QList<SortOption> sortOptions() const override { return {}; }
    void fetchTags(Completion<QList<TagCategory>> c) override { c(failure()); }
    void fetchPlaylists(const std::optional<Tag> &, const QString &, int, Completion<QList<Playlist>> c) override { c(failure()); }
    void fetchPlaylistDetail(const QString &, Completion<QList<Song>> c) override { c(failure()); }
    void searchPlaylists(const QString &, int, Completion<QList<Playlist>> c) override { c(QList<Playlist>()); }
    void fetchPlaylistSummary(const QString &, Completion<PlaylistSummary> c) override { c(failure()); }
    void fetchLyric(const QString &, Completion<Lyric> c) override { c(failure()); }
    void searchSongs(const QString &keyword, int page, Completion<QList<Song>> completion) override
    {
        const std::string path = QStringLiteral("/search?source=%1&delay=%2&page=%3&q=%4")
                                      .arg(m_code).arg(m_delayMs).arg(page)
                                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(keyword)))
                                      .toStdString();
        const int port = m_port;
        const QString code = m_code;
        QThreadPool::globalInstance()->start([path, port, code, completion] {
            httplib::Client client("127.0.0.1", port);
            const auto res = client.Get(path);
            QList<Song> songs;
            if (res && res->status == 200) {
                for (const QJsonValue &row : QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array()) {
                    Song song;
                    song.name = row[QLatin1String("name")].toString();
                    song.artist = row[QLatin1String("artist")].toString();
                    song.album = row[QLatin1String("album")].toString();
                    song.sourceId = row[QLatin1String("id")].toString();
                    song.source = musicsource::fromRawValue(code).value_or(MusicSource::kuwo);
                    songs.append(song);
                }
            }
            qint64 now = g_clock.nsecsElapsed();
            qint64 last = g_lastAnswerNs.load();
            while (now > last && !g_lastAnswerNs.compare_exchange_weak(last, now)) {
            }
            completion(songs);
        });
    }

private:
    static Error failure() { return Error{QStringLiteral("Bench"), -1, QString()}; }
    QString m_code;
    int m_port;
    int m_delayMs;
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

int runBoth(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return benchapp::runOffscreenAndInX(app.arguments().mid(1) << QStringLiteral("--here"));
}
} // namespace

int main(int argc, char **argv)
{
    bool here = false;
    for (int i = 1; i < argc; ++i)
        here = here || std::strcmp(argv[i], "--here") == 0;
    if (!here)
        return runBoth(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    // The renderer the app picks on this machine (the software one in Xvfb).
    scenebackend::chooseForThisMachine();
    const int rounds = argc > 1 && std::strcmp(argv[1], "--here") != 0 ? std::max(1, atoi(argv[1])) : 15;
    g_clock.start();

    httplib::Server server;
    server.Get("/search", [](const httplib::Request &req, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.get_param_value("delay"))));
        const QString source = QString::fromStdString(req.get_param_value("source"));
        const QString keyword = QString::fromStdString(req.get_param_value("q"));
        QJsonArray rows;
        for (int i = 0; i < kRowsPerSource; ++i) {
            rows.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("%1-%2").arg(source).arg(i)},
                                    {QStringLiteral("name"), QStringLiteral("%1 第 %2 首 (%3)").arg(keyword).arg(i).arg(source)},
                                    {QStringLiteral("artist"), QStringLiteral("歌手 %1").arg(i % 7)},
                                    {QStringLiteral("album"), QStringLiteral("专辑 %1").arg(i % 5)}});
        }
        res.set_content(QJsonDocument(rows).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serverThread([&server] { server.listen_after_bind(); });

    std::vector<std::unique_ptr<LoopbackSource>> sources;
    MemorySettingsStore settings;
    SearchHistoryManager history(&settings);
    FakePlayerControl player;
    FakeFavoritesStore favorites;
    AppServices services;
    const QList<std::pair<const char *, int>> delays{{"ov", 15}, {"kw", 40}, {"kg", 80}, {"tx", 120}, {"wy", 180}, {"mg", 240}};
    for (const auto &[code, delay] : delays) {
        sources.push_back(std::make_unique<LoopbackSource>(QString::fromLatin1(code), port, delay));
        services.adapters.insert(QString::fromLatin1(code), sources.back().get());
    }
    services.searchHistory = &history;
    services.clock = Clock::system();
    services.player = &player;
    services.favorites = &favorites;
    services.settings = &settings;
    services.images = ImageCache::shared();
    AppServices::install(services);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.engine()->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(430, 932);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Search/SearchScreen.qml")));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "the search screen did not load\n");
        return 1;
    }
    view.show();
    auto *vm = qobject_cast<SearchViewModel *>(view.rootObject()->property("viewModel").value<QObject *>());
    if (!vm) {
        std::fprintf(stderr, "no search view model\n");
        return 1;
    }

    // Each frame: when it was out, and whether it showed the finished search.
    qint64 doneFrameNs = -1;
    int expected = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        if (doneFrameNs < 0 && expected > 0 && !vm->isSearching() && vm->songs()->rowCount() == expected)
            doneFrameNs = g_clock.nsecsElapsed();
    });
    auto settle = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // as exec() does
        }
    };
    settle(1000);

    // One source (every search fills the emptied list at once) or all of them; the first
    // search of each is timed too: it is the first fill of the list a user meets.
    int searchNumber = 0;
    auto run = [&](const QString &sourceId, int sourceCount, const char *label) -> bool {
        vm->setSelectedSourceId(sourceId);
        settle(200);
        QList<double> lags, totals;
        for (int i = 0; i < rounds; ++i) {
            g_lastAnswerNs = 0;
            doneFrameNs = -1;
            expected = sourceCount * kRowsPerSource;
            const qint64 start = g_clock.nsecsElapsed();
            vm->setSearchText(QStringLiteral("基准%1").arg(++searchNumber));
            vm->performSearch();
            while (doneFrameNs < 0 && g_clock.nsecsElapsed() - start < 30'000'000'000LL) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (!vm->isSearching() && vm->songs()->rowCount() == expected)
                    view.update();   // a frame is asked for at any rate; the screen's own requests count too
            }
            if (doneFrameNs < 0) {
                std::fprintf(stderr, "%s, search %d: the results were not all shown (%d of %d rows)\n", label, i,
                             vm->songs()->rowCount(), expected);
                return false;
            }
            lags.append(double(doneFrameNs - g_lastAnswerNs.load()) / 1e6);
            totals.append(double(doneFrameNs - start) / 1e6);
            settle(200);
        }
        const double first = lags.first();
        std::sort(lags.begin(), lags.end());
        std::sort(totals.begin(), totals.end());
        const double median = lags.at(lags.size() / 2);
        const double worst = lags.last();
        std::printf("%s, last answer to the frame showing all %d rows: %.1f ms median, first search %.1f ms, "
                    "%.1f ms worst of %lld searches (goal <= %.0f: %s); search start to that frame %.1f ms median; "
                    "load %s\n",
                    label, expected, median, first, worst, qlonglong(lags.size()), kGoalMs,
                    worst <= kGoalMs ? "met" : "NOT met", totals.at(totals.size() / 2), qPrintable(loadAverage()));
        return true;
    };
    if (!run(QStringLiteral("kw"), 1, "one source (kw, answers after 40 ms)") ||
        !run(QStringLiteral("all"), int(delays.size()), "all six sources (slowest 240 ms)"))
        return 1;

    server.stop();
    serverThread.join();
    AppServices::uninstall();
    return 0;
}
