// A 5,449-song user playlist in the favourites tab's stack, the way the app shows it: the real
// store on a temporary folder, the real detail screen, the real cover loader and cache, covers
// served by a loopback server (a 300 x 300 JPEG, one address per song).
//  - Opening: from the push of the detail screen to the first frame that shows rows; the first
//    open and the median of the next ones (the screen is popped in between).
//  - Scrolling: the list is moved on by a wheel step per frame to its end; each step is timed
//    from the move to its frame being out; the 95th percentile against one frame interval.
//  - Memory: resident size before the first open and after scrolling to the end, settled.
//  - Fetches: requests the cover server saw, and how many addresses it was asked for twice.
// The bench runs itself twice, offscreen and in a real X window on a private Xvfb (software
// GL), and prints both; the basic render loop, so each frame is drawn on the main thread and its
// time counts. --here: one run on the platform QT_QPA_PLATFORM names (offscreen when unset).
#include "appfakes/fakeplayercontrol.h"
#include "xserver.h"
#include "appservices.h"
#include "core/library/favoritesmanager.h"
#include "imageloader.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/files/filelocations.h"
#include "platform/net/urlsession.h"
#include "playerappearancemanager.h"
#include "scenebackend.h"
#include "thememanager.h"

#include <httplib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <thread>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_FavoritesPlugin)

namespace {
constexpr int kSongs = 5449;
constexpr double kOpenGoalMs = 150;
constexpr double kFrameMs = 1000.0 / 60;
constexpr double kMemoryGoalMb = 40;
constexpr qreal kWheelStep = 120;   // px: one notch of a mouse wheel, about 1.5 rows

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

QByteArray coverJpeg()
{
    QImage image(300, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 300, 300);
    gradient.setColorAt(0, Qt::darkMagenta);
    gradient.setColorAt(1, Qt::darkCyan);
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        painter.drawEllipse(QPoint((i * 37) % 300, (i * 91) % 300), 10 + i, 10 + i);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QVariant evaluate(QQuickItem *scope, const QString &code)
{
    QQmlExpression expression(qmlContext(scope), scope, code);
    const QVariant value = expression.evaluate();
    if (expression.hasError())
        std::fprintf(stderr, "%s\n", qPrintable(expression.error().toString()));
    return value;
}

// One turn of the event loop as exec() takes it: processEvents() alone, outside exec(), never
// runs deferred deletes, so the rows scrolled away would never be freed.
void turn(int maxMs = 1)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        turn(5);
        QThread::msleep(2);
    }
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::clamp<qsizetype>(qsizetype(p * double(values.size()) + 0.999999) - 1, 0, values.size() - 1));
}

// Whether a cover below item is still on its way (delegates have no QObject parent: walk the
// visual tree).
bool coversLoading(const QQuickItem *item)
{
    for (const ImageLoader *loader : item->findChildren<ImageLoader *>(Qt::FindDirectChildrenOnly)) {
        if (loader->isLoading())
            return true;
    }
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), [](const QQuickItem *child) { return coversLoading(child); });
}

// Covers shown below item: each holds its picture (a texture) until its row goes.
int coversShown(const QQuickItem *item)
{
    int n = 0;
    for (const ImageLoader *loader : item->findChildren<ImageLoader *>(Qt::FindDirectChildrenOnly))
        n += loader->hasImage();
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children)
        n += coversShown(child);
    return n;
}

// Resident kB of each mapping name of this process ("[anonymous]" for nameless ones).
QMap<QByteArray, double> mappings()
{
    QMap<QByteArray, double> rss;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return rss;
    QByteArray current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts.at(0).contains('-'))
            current = parts.size() >= 6 ? parts.mid(5).join(' ') : QByteArray("[anonymous]");
        else if (parts.size() >= 2 && parts.at(0) == "Rss:")
            rss[current] += parts.at(1).toDouble();
    }
    return rss;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}
} // namespace

// This bench again with --here on each platform, its lines labelled.
int runBoth(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // In the window the render loop is the app's own: threaded, frames drawn off the main thread.
    QProcessEnvironment window;
    window.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("threaded"));
    return benchapp::runOffscreenAndInX(app.arguments().mid(1) << QStringLiteral("--here"), window);
}

int main(int argc, char **argv)
{
    bool here = false;
    for (int i = 1; i < argc; ++i)
        here = here || std::strcmp(argv[i], "--here") == 0;
    if (!here)
        return runBoth(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    // The renderer the app picks on this machine (the software one in Xvfb).
    scenebackend::chooseForThisMachine();
    // The first number among the arguments (the options around it are not one).
    int reopens = 5;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] >= '0' && argv[i][0] <= '9') {
            reopens = std::max(1, atoi(argv[i]));
            break;
        }
    }
    // --no-covers: the same list without covers, to tell the covers' share.
    const bool covers = !app.arguments().contains(QStringLiteral("--no-covers"));

    // Covers on loopback.
    httplib::Server server;
    const std::string jpeg = coverJpeg().toStdString();
    QMutex fetchesLock;
    QHash<QString, int> fetches;
    std::atomic<int> serverPort = 0;
    std::atomic<bool> stopping = false;   // no more questions to the main thread
    int fetchedWhileCached = 0;   // main thread
    server.Get(R"(/cover/(\d+)\.jpg)", [&](const httplib::Request &req, httplib::Response &res) {
        const QString path = QString::fromStdString(req.path);
        {
            QMutexLocker lock(&fetchesLock);
            ++fetches[path];
        }
        // Whether the cover is in the cache as it is asked for (the cache is the main thread's:
        // asked there, before the answer goes out).
        if (!stopping) {
            QMetaObject::invokeMethod(
                qApp,
                [path, port = serverPort.load(), &fetchedWhileCached] {
                    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
                    if (ImageCache::shared()->contains(ImageLoader::keyFor(url)))
                        ++fetchedWhileCached;
                },
                Qt::BlockingQueuedConnection);
        }
        res.set_content(jpeg, "image/jpeg");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    serverPort = port;
    std::thread serverThread([&server] { server.listen_after_bind(); });

    // The store with one big playlist.
    QTemporaryDir root;
    const FileLocations locations = FileLocations::under(root.path());
    QList<FavoritedSong> songs;
    songs.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        songs.append(FavoritedSong{QStringLiteral("song-%1").arg(i), QStringLiteral("第 %1 首歌：一个不算太短的名字").arg(i + 1),
                                   QStringLiteral("歌手 %1 / 合唱").arg(i % 97),
                                   covers ? std::optional<QString>(QStringLiteral("http://127.0.0.1:%1/cover/%2.jpg").arg(port).arg(i))
                                          : std::nullopt,
                                   QStringLiteral("kw"),
                                   std::nullopt, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)});
    }
    const QList<FavoritePlaylist> playlists{
        FavoritePlaylist{QStringLiteral("big"), QStringLiteral("五千首"), QDateTime(QDate(2025, 1, 2), QTime(0, 0), Qt::UTC), songs},
        FavoritePlaylist{QStringLiteral("liked"), QStringLiteral("我喜欢"), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), {}}};
    files::writeAtomically(locations.dataDir + u'/' + FavoritesManager::kPlaylistsFileName,
                           favoritesfile::encodePlaylists(playlists));
    songs.clear();
    MemorySettingsStore settings;
    FakePlayerControl player;
    FavoritesManager favorites(&settings, locations, Clock::system(), [](MusicSource) -> MusicSourceProtocol * { return nullptr; },
                               [](const QList<Track> &, int) {});
    if (!favorites.isLoaded())
        QSignalSpy(&favorites, &FavoritesManager::loaded).wait(60000);

    AppServices services;
    services.favorites = &favorites;
    services.player = &player;
    services.settings = &settings;
    services.clock = Clock::system();
    services.appearance = PlayerAppearanceManager::shared();
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    services.session = UrlSession::shared();   // as the app has it: covers are fetched
    AppServices::install(services);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.engine()->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Shell/TabStack.qml")));
    QQuickItem *stack = view.rootObject();
    if (view.status() != QQuickView::Ready || !stack) {
        std::fprintf(stderr, "the tab stack did not load\n");
        return 1;
    }
    view.resize(430, 932);
    evaluate(stack, QStringLiteral("tabCurrent = true"));
    evaluate(stack, QStringLiteral("push(Qt.createComponent('qrc:/qt/qml/Tavrin/Favorites/FavoritesScreen.qml'), "
                                   "{ pickersEnabled: false })"));
    view.show();

    QElapsedTimer clock;
    clock.start();
    // Atomic: with the threaded render loop the frame is swapped on the render thread.
    std::atomic<qint64> lastFrameNs = -1;
    std::atomic<int> frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        lastFrameNs = clock.nsecsElapsed();
        ++frames;
    }, Qt::DirectConnection);
    spin(3000);

    auto songList = [&]() -> QQuickItem * {
        auto *screen = qvariant_cast<QQuickItem *>(stack->property("currentItem"));
        return screen && screen->objectName() == u"favoritePlaylistDetailScreen"
            ? screen->findChild<QQuickItem *>(QStringLiteral("songList")) : nullptr;
    };
    auto rowsShown = [&] {
        QQuickItem *list = songList();
        if (!list || !list->isVisible())
            return false;
        auto *content = qvariant_cast<QQuickItem *>(list->property("contentItem"));
        return content && !content->childItems().isEmpty() && list->property("count").toInt() == kSongs;
    };
    // Milliseconds from push to the first frame drawn with rows, or -1.
    auto open = [&]() -> double {
        const qint64 start = clock.nsecsElapsed();
        evaluate(stack, QStringLiteral("push(Qt.createComponent('qrc:/qt/qml/Tavrin/Favorites/FavoritePlaylistDetailScreen.qml'), "
                                       "{ playlistId: 'big' })"));
        const int before = frames;
        view.update();
        while (clock.nsecsElapsed() - start < 30'000'000'000LL) {
            const int seen = frames;
            turn();
            if (frames > seen && frames > before && rowsShown())
                return double(lastFrameNs - start) / 1e6;
        }
        return -1;
    };
    auto close = [&] {
        evaluate(stack, QStringLiteral("pop()"));
        spin(1500);
    };

    const double beforeMb = residentMb();
    const QMap<QByteArray, double> beforeMaps = mappings();
    const double first = open();
    if (first < 0) {
        std::fprintf(stderr, "the playlist showed no rows\n");
        return 1;
    }
    spin(1000);

    // Scroll to the end, a wheel step per frame.
    QQuickItem *list = songList();
    QList<double> stepMs;
    const qreal end = [&] {
        evaluate(list, QStringLiteral("positionViewAtEnd()"));
        const qreal y = list->property("contentY").toReal();
        evaluate(list, QStringLiteral("positionViewAtBeginning()"));
        return y;
    }();
    spin(500);
    QElapsedTimer scrollClock;
    scrollClock.start();
    for (qreal y = list->property("contentY").toReal(); y < end && scrollClock.elapsed() < 600000;) {
        y = std::min(end, y + kWheelStep);
        const int seen = frames;
        const qint64 start = clock.nsecsElapsed();
        list->setProperty("contentY", y);
        view.update();
        while (frames == seen)
            turn();
        stepMs.append(double(lastFrameNs - start) / 1e6);
        // The real end may move as rows of other heights come in.
        const qreal reached = list->property("contentY").toReal();
        if (y >= end && reached + list->height() < list->property("contentHeight").toReal() - 1) {
            evaluate(list, QStringLiteral("positionViewAtEnd()"));
        }
    }
    const bool reachedEnd = evaluate(list, QStringLiteral("itemAtIndex(count - 1) !== null")).toBool();
    // Frame-paced scrolling outruns most covers. For the memory figure the list is gone through
    // once more from the top a screen at a time, each screen held until its covers are in (or
    // 300 ms), so every cover of the list has been fetched, decoded and offered to the cache.
    evaluate(list, QStringLiteral("positionViewAtBeginning()"));
    spin(300);
    int screens = 0;
    for (;;) {
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 300) {
            spin(20);
            if (!coversLoading(list))
                break;
        }
        ++screens;
        if (evaluate(list, QStringLiteral("atYEnd || itemAtIndex(count - 1) !== null")).toBool() || screens > kSongs)
            break;
        list->setProperty("contentY", list->property("contentY").toReal() + list->height());
    }
    spin(3000);   // the last covers come in and are decoded
    const double afterMb = residentMb();
    const int shownAfter = coversShown(list);
    const int rowsOnScreen = int(std::ceil(list->height() * kSongs / list->property("contentHeight").toReal()));
    if (app.arguments().contains(QStringLiteral("--detail"))) {
        const QMap<QByteArray, double> afterMaps = mappings();
        QList<std::pair<double, QByteArray>> growth;
        for (auto it = afterMaps.cbegin(); it != afterMaps.cend(); ++it)
            growth.append({it.value() - beforeMaps.value(it.key()), it.key()});
        std::sort(growth.begin(), growth.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (qsizetype i = 0; i < std::min<qsizetype>(growth.size(), 8); ++i)
            std::printf("    %+7.2f MB  %s\n", growth.at(i).first / 1024, growth.at(i).second.constData());
    }

    close();
    QList<double> reopenMs;
    for (int i = 0; i < reopens; ++i) {
        const double ms = open();
        if (ms < 0) {
            std::fprintf(stderr, "a reopen showed no rows\n");
            return 1;
        }
        reopenMs.append(ms);
        spin(300);
        close();
    }

    const double opened = percentile(reopenMs, 0.5);
    std::printf("open a %d-song playlist to its first frame with rows: %.1f ms first, %.1f ms median of %d reopens "
                "(goal < %.0f: %s); load %s\n",
                kSongs, first, opened, reopens, kOpenGoalMs, std::max(first, opened) < kOpenGoalMs ? "met" : "NOT met",
                qPrintable(loadAverage()));
    const double p95 = percentile(stepMs, 0.95);
    std::printf("scroll to the end (%lld wheel steps of %.0f px, %s): 95th percentile %.1f ms a frame, median %.1f, "
                "worst %.1f (goal <= %.1f: %s); load %s\n",
                qlonglong(stepMs.size()), kWheelStep, reachedEnd ? "last row shown" : "LAST ROW NOT REACHED", p95,
                percentile(stepMs, 0.5), percentile(stepMs, 1.0), kFrameMs, p95 <= kFrameMs ? "met" : "NOT met",
                qPrintable(loadAverage()));
    std::printf("memory: %.1f MB before opening, %.1f MB after scrolling to the end%s (and paging through once "
                "more, %d screens, every cover loaded), +%.1f MB (goal <= +%.0f: %s); load %s\n",
                beforeMb, afterMb, covers ? " with covers" : " without covers", screens, afterMb - beforeMb, kMemoryGoalMb, afterMb - beforeMb <= kMemoryGoalMb ? "met" : "NOT met",
                qPrintable(loadAverage()));
    std::printf("rows still holding a cover picture at the end: %d (about %d rows fill the list)\n", shownAfter,
                rowsOnScreen);

    {
        QMutexLocker lock(&fetchesLock);
        int total = 0, twice = 0;
        for (const int n : std::as_const(fetches)) {
            total += n;
            twice += n > 1;
        }
        std::printf("fetches: %d requests for %lld cover addresses, %d addresses fetched more than once (the cache "
                    "keeps the latest ~12 MB of covers), %d requests for a cover the cache held (goal 0: %s); load %s\n",
                    total, qlonglong(fetches.size()), twice, fetchedWhileCached, fetchedWhileCached == 0 ? "met" : "NOT met",
                    qPrintable(loadAverage()));
    }
    stopping = true;
    spin(200);   // a question under way is answered
    server.stop();
    serverThread.join();
    AppServices::uninstall();
    return 0;
}
