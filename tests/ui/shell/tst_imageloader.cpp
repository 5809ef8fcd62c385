#include "appservices.h"
#include "imageloader.h"

#include "core/player/nowplayingpublisher.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include <httplib.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)

namespace {

QByteArray pngOf(int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// A loopback picture server; "/slow" waits until released so a test can overtake it.
class PictureServer {
public:
    PictureServer()
    {
        m_server.Get("/red.png", [](const httplib::Request &, httplib::Response &res) {
            const QByteArray png = pngOf(8, 8, Qt::red);
            res.set_content(png.toStdString(), "image/png");
        });
        m_server.Get("/slow.png", [this](const httplib::Request &, httplib::Response &res) {
            ++slowRequests;
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_released; });
            const QByteArray png = pngOf(8, 8, Qt::blue);
            res.set_content(png.toStdString(), "image/png");
        });
        m_server.Get("/cover.png", [this](const httplib::Request &, httplib::Response &res) {
            ++coverRequests;
            const QByteArray png = pngOf(64, 64, Qt::darkCyan);
            res.set_content(png.toStdString(), "image/png");
        });
        m_server.Get(R"(/covers/(\w+)\.png)", [this](const httplib::Request &req, httplib::Response &res) {
            {
                QMutexLocker lock(&m_countsLock);
                ++m_counts[QString::fromStdString(req.path)];
            }
            const QByteArray png = pngOf(64, 64, Qt::darkMagenta);
            res.set_content(png.toStdString(), "image/png");
        });
        m_server.Get("/error.html", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("<html>not found</html>", "text/html");
        });
        m_server.Get("/huge.png", [](const httplib::Request &, httplib::Response &res) {
            // A tiny file that claims 100000 x 100000 pixels.
            const QByteArray png = pngOf(1, 1, Qt::green);
            QByteArray forged = png;
            forged.replace(16, 8, QByteArray::fromHex("000186a0000186a0"));
            res.set_content(forged.toStdString(), "image/png");
        });
        m_server.Get("/giant.png", [](const httplib::Request &, httplib::Response &res) {
            // 200 MB without a length up front: only a limit applied while reading stops it.
            res.set_chunked_content_provider("image/png", [sent = qint64(0)](size_t, httplib::DataSink &sink) mutable {
                static const std::string chunk(1 << 16, 'x');
                if (sent >= 200ll * 1024 * 1024) {
                    sink.done();
                    return true;
                }
                sent += qint64(chunk.size());
                return sink.write(chunk.data(), chunk.size());
            });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~PictureServer()
    {
        release();
        m_server.stop();
        m_thread.join();
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    std::atomic<int> slowRequests{0};
    std::atomic<int> coverRequests{0};
    // Requests for each "/covers/…" path so far.
    QHash<QString, int> requestsByPath()
    {
        QMutexLocker lock(&m_countsLock);
        return m_counts;
    }
    QUrl url(const char *path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1StringView(path))); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    QMutex m_countsLock;
    QHash<QString, int> m_counts;
};

} // namespace

class tst_ImageLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsCachesAndServes();
    void staleResultIsDropped();
    void failuresLeaveThePlaceholder_data();
    void failuresLeaveThePlaceholder();
    void clearForgetsThePicture();
    void cacheIsBounded();
    void hugeAnswerIsStoppedWhileReading();
    void viewsShareOneDownload();
    void oneRequestServesEveryRow();
    void rowsMadeAgainAskNoMore();
    void nowPlayingCoverIsLoadedOnce();
    void mediaControlsShareTheViewsPicture();
    void decodesAtTheViewSize();
    void pictureSidesAreLimited_data();
    void pictureSidesAreLimited();
    void providerDrawsVariants_data();
    void providerDrawsVariants();
};

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

void tst_ImageLoader::hugeAnswerIsStoppedWhileReading()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    ImageLoader loader(&session, &cache);
    const qint64 before = residentKiB();
    QVERIFY(before > 0);
    loader.setUrl(server.url("/giant.png"));
    QVERIFY(loader.isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!loader.isLoading(), 120000);
    QVERIFY(!loader.hasImage());
    // 200 MB were offered; far less than that may ever be held (12 MB limit, generous margin).
    const qint64 grownKiB = residentKiB() - before;
    QVERIFY2(grownKiB < 80 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grownKiB)));
}

void tst_ImageLoader::viewsShareOneDownload()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    ImageLoader first(&session, &cache);
    ImageLoader second(&session, &cache);
    first.setUrl(server.url("/slow.png"));
    second.setUrl(server.url("/slow.png"));
    QTRY_COMPARE_WITH_TIMEOUT(server.slowRequests.load(), 1, 20000);
    server.release();
    QTRY_VERIFY_WITH_TIMEOUT(first.hasImage() && second.hasImage(), 20000);
    QCOMPARE(server.slowRequests.load(), 1);

    // One view giving up leaves the other's download running.
    ImageCache fresh;
    ImageLoader leaving(&session, &fresh);
    ImageLoader staying(&session, &fresh);
    leaving.setUrl(server.url("/red.png"));
    staying.setUrl(server.url("/red.png"));
    leaving.clear();
    QTRY_VERIFY_WITH_TIMEOUT(staying.hasImage(), 20000);
    QVERIFY(!leaving.hasImage());
}

// Rows of many sizes showing one address: one request for all of them, the picture decoded
// once large enough for the largest; rows that come later, or whose size changes within it, are
// served from the cache, and a view larger than the picture was decoded for has it decoded
// again from the body kept: one request in all.
void tst_ImageLoader::oneRequestServesEveryRow()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    const QUrl url = server.url("/cover.png");
    std::vector<std::unique_ptr<ImageLoader>> rows;
    for (const int side : {8, 24, 16, 32, 24}) {
        rows.push_back(std::make_unique<ImageLoader>(&session, &cache));
        rows.back()->setSourceSize(QSize(side, side));
        rows.back()->setUrl(url);
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(rows.cbegin(), rows.cend(), [](const auto &row) { return row->hasImage(); }),
                             20000);
    QCOMPARE(server.coverRequests.load(), 1);
    QCOMPARE(cache.image(ImageLoader::keyFor(url)).size(), QSize(32, 32));

    rows.clear();
    ImageLoader later(&session, &cache);
    later.setSourceSize(QSize(20, 20));
    later.setUrl(url);
    QVERIFY(later.hasImage());
    later.setSourceSize(QSize(12, 12));
    later.setSourceSize(QSize(32, 32));
    QVERIFY(later.hasImage());
    QVERIFY(!later.isLoading());
    QCOMPARE(server.coverRequests.load(), 1);

    // Larger than decoded: decoded again from the body kept, not fetched; then the whole
    // 64-pixel picture serves any size.
    later.setSourceSize(QSize(48, 48));
    QTRY_VERIFY_WITH_TIMEOUT(later.hasImage() && !later.isLoading(), 20000);
    QCOMPARE(cache.image(ImageLoader::keyFor(url)).size(), QSize(48, 48));
    ImageLoader largest(&session, &cache);
    largest.setSourceSize(QSize(200, 200));
    largest.setUrl(url);
    QVERIFY(largest.isLoading());   // the decode is never done inside the call
    QTRY_VERIFY_WITH_TIMEOUT(largest.hasImage() && !largest.isLoading(), 20000);
    QCOMPARE(cache.image(ImageLoader::keyFor(url)).size(), QSize(64, 64));
    ImageLoader whole(&session, &cache);
    whole.setSourceSize(QSize(500, 500));
    whole.setUrl(url);
    QVERIFY(whole.hasImage());
    QCOMPARE(server.coverRequests.load(), 1);
}

// Song rows as the lists build them: the cover in a layout cell, so it has no size until the
// layout runs, and its address bound before its size. Each address is asked for once, whichever
// rows show it and however often they are made again while the cache holds it.
namespace {
Track trackWithCover(const QUrl &cover)
{
    Song song;
    song.name = QStringLiteral("Tone");
    song.artist = QStringLiteral("Bench");
    song.coverURL = cover.toString();
    return Track(song);
}
} // namespace

// Every play, pause and lyric line publishes the media controls' entry again: the cover it has
// is drawn again, not downloaded again.
void tst_ImageLoader::nowPlayingCoverIsLoadedOnce()
{
    PictureServer server;
    NetworkUrlSession session;
    QTemporaryDir dir;
    ManualClock clock;
    const FileLocations files = FileLocations::under(dir.path());
    NowPlayingPublisher publisher(&clock, &session, files);
    QSignalSpy loaded(&publisher, &NowPlayingPublisher::artworkLoaded);
    // As the player does: the cover, once there, is drawn with the line into a file.
    connect(&publisher, &NowPlayingPublisher::artworkLoaded, &publisher, [&] { publisher.writeLyricLine(QString()); });
    const Track track = trackWithCover(server.url("/cover.png"));
    publisher.publishEntry(track, {}, 100, 0, 1, true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QCOMPARE(publisher.artwork().size(), QSize(64, 64));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.info() && !publisher.info()->artworkPath.isEmpty(), 20000);
    const QString written = publisher.info()->artworkPath;
    for (int i = 0; i < 3; ++i)
        publisher.publishEntry(track, {}, 100, i, i % 2, true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 4, 20000);
    QCOMPARE(loaded.last().first().toUuid(), track.id());
    QCOMPARE(server.coverRequests.load(), 1);
    // The file written for it serves again: no second one was drawn.
    QCOMPARE(publisher.info()->artworkPath, written);
    QCOMPARE(QDir(files.cacheDir).entryList({QStringLiteral("nowplaying-artwork-*")}, QDir::Files).size(), 1);
    // Another cover is loaded; gone, the entry's cover is loaded anew when it comes back.
    publisher.publishEntry(trackWithCover(server.url("/red.png")), {}, 100, 0, 1, true);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.artwork().size(), QSize(8, 8), 20000);
    publisher.clear();
    publisher.publishEntry(track, {}, 100, 0, 1, true);
    QTRY_COMPARE_WITH_TIMEOUT(server.coverRequests.load(), 2, 20000);
}

// The song's row, the player's cover and the desktop's media controls show one address: one
// request serves them all, however often the media controls' entry is published.
void tst_ImageLoader::mediaControlsShareTheViewsPicture()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    QTemporaryDir dir;
    ManualClock clock;
    const QUrl url = server.url("/cover.png");
    NowPlayingPublisher publisher(&clock, &session, FileLocations::under(dir.path()),
                                  [&](const QUrl &address, QObject *context, std::function<void(QImage)> done) {
                                      ImageLoader::loadWhole(&session, &cache, address, context, std::move(done));
                                  });
    QSignalSpy loaded(&publisher, &NowPlayingPublisher::artworkLoaded);

    ImageLoader row(&session, &cache);
    row.setSourceSize(QSize(16, 16));
    row.setUrl(url);
    QTRY_VERIFY_WITH_TIMEOUT(row.hasImage() && !row.isLoading(), 20000);
    const Track track = trackWithCover(url);
    publisher.publishEntry(track, {}, 100, 0, 1, true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
    QCOMPARE(publisher.artwork().size(), QSize(64, 64));
    ImageLoader player(&session, &cache);   // no size: the whole picture
    player.setUrl(url);
    QVERIFY(player.hasImage());
    for (int i = 0; i < 3; ++i)
        publisher.publishEntry(track, {}, 100, i, i % 2, true);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 4, 20000);
    QCOMPARE(server.coverRequests.load(), 1);

    // A cover the cache holds whole is handed over from it, on a later turn.
    bool answered = false;
    QImage handed;
    ImageLoader::loadWhole(&session, &cache, url, &publisher, [&](QImage image) {
        answered = true;
        handed = image;
    });
    QVERIFY(!answered);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    QCOMPARE(handed.size(), QSize(64, 64));
    QCOMPARE(server.coverRequests.load(), 1);
}

void tst_ImageLoader::rowsMadeAgainAskNoMore()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    AppServices services;
    services.session = &session;
    services.images = &cache;
    AppServices::install(services);
    const auto uninstall = qScopeGuard([] { AppServices::uninstall(); });

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.engine()->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(&cache));
    QQmlComponent component(view.engine());
    component.setData(QStringLiteral(R"(
import QtQuick
import QtQuick.Layouts
import Tavrin.Shell
Column {
    width: 300
    property var addresses: []
    // Rows showing their cover, and rows still waiting for one.
    function loadedRows() {
        let n = 0
        for (let i = 0; i < rows.count; ++i)
            n += rows.itemAt(i).cover.loaded ? 1 : 0
        return n
    }
    function waitingRows() {
        let n = 0
        for (let i = 0; i < rows.count; ++i)
            n += rows.itemAt(i).cover.loading ? 1 : 0
        return n
    }
    Repeater {
        id: rows
        model: parent.addresses
        delegate: RowLayout {
            required property string modelData
            readonly property alias cover: cover
            width: 300
            Item {
                implicitWidth: 52
                implicitHeight: 52
                RemoteImage { id: cover; anchors.fill: parent; url: modelData; radius: 6 }
            }
            Text { Layout.fillWidth: true; text: modelData }
        }
    }
}
)").toUtf8(), QUrl(QStringLiteral("qrc:/tst_imageloader/rows.qml")));
    std::unique_ptr<QQuickItem> column(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(column, qPrintable(component.errorString()));
    column->setParentItem(view.contentItem());
    view.resize(300, 400);
    view.show();

    QStringList addresses;
    for (const char *path : {"/covers/a.png", "/covers/b.png", "/covers/a.png", "/covers/c.png", "/covers/b.png"})
        addresses.append(server.url(path).toString());
    const auto rowsThat = [&column](const char *function) {
        QVariant n;
        QMetaObject::invokeMethod(column.get(), function, Q_RETURN_ARG(QVariant, n));
        return n.toInt();
    };
    const auto loadedRows = [&] { return rowsThat("loadedRows"); };
    const QHash<QString, int> once{{u"/covers/a.png"_qs, 1}, {u"/covers/b.png"_qs, 1}, {u"/covers/c.png"_qs, 1}};

    column->setProperty("addresses", addresses);
    QTRY_COMPARE_WITH_TIMEOUT(loadedRows(), 5, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rowsThat("waitingRows"), 0, 20000);
    QCOMPARE(server.requestsByPath(), once);
    QCOMPARE(cache.image(ImageLoader::keyFor(server.url("/covers/a.png"))).size(), QSize(52, 52));

    // The rows go (scrolled away, the screen closed) and are made again, in another order.
    column->setProperty("addresses", QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(loadedRows(), 0, 20000);
    std::reverse(addresses.begin(), addresses.end());
    column->setProperty("addresses", addresses);
    // A row that asked again shows its cover only once the answer came.
    QTRY_COMPARE_WITH_TIMEOUT(loadedRows(), 5, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rowsThat("waitingRows"), 0, 20000);
    QCOMPARE(server.requestsByPath(), once);
}

void tst_ImageLoader::decodesAtTheViewSize()
{
    QImage big(400, 200, QImage::Format_RGB32);
    big.fill(Qt::yellow);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "PNG");
    // Large enough to fill the view, never larger than the picture.
    QCOMPARE(ImageLoader::decode(png, QSize(50, 50)).size(), QSize(100, 50));
    QCOMPARE(ImageLoader::decode(png, QSize(800, 800)).size(), QSize(400, 200));
    QCOMPARE(ImageLoader::decode(png).size(), QSize(400, 200));
}

void tst_ImageLoader::pictureSidesAreLimited_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("colour");     // else one bit a pixel
    QTest::addColumn<QSize>("decoded");   // at a 64 x 64 view; empty: refused
    QTest::newRow("at the limit") << QSize(4096, 4096) << QByteArray("PNG") << false << QSize(64, 64);
    QTest::newRow("wide at the limit") << QSize(4096, 1024) << QByteArray("PNG") << false << QSize(256, 64);
    // A colour PNG scales while it is read: shown at the view's size, never held whole.
    QTest::newRow("past it, scaled while read") << QSize(5000, 5000) << QByteArray("PNG") << true << QSize(64, 64);
    QTest::newRow("one side past it") << QSize(4097, 100) << QByteArray("PNG") << false << QSize(2048, 49);
    QTest::newRow("far past it") << QSize(16385, 16) << QByteArray("PNG") << true << QSize();
    // Read whole, these would pass the allocation limit: the placeholder shows instead.
    QTest::newRow("past it, a PNG read whole") << QSize(5000, 5000) << QByteArray("PNG") << false << QSize();
    QTest::newRow("past it, a format read whole") << QSize(5000, 5000) << QByteArray("BMP") << false << QSize();
}

void tst_ImageLoader::pictureSidesAreLimited()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    QFETCH(bool, colour);
    QFETCH(QSize, decoded);
    // Mostly one bit a pixel, so even the large ones are small to make here.
    QImage picture(size, colour ? QImage::Format_RGB32 : QImage::Format_Mono);
    picture.fill(colour ? Qt::darkCyan : Qt::color1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, format.constData()));
    const QImage image = ImageLoader::decode(png, QSize(64, 64));
    QCOMPARE(image.isNull(), decoded.isEmpty());
    if (!decoded.isEmpty())
        QCOMPARE(image.size(), decoded);
}

void tst_ImageLoader::providerDrawsVariants_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("cornerClear");
    QTest::addColumn<bool>("edgeMiddleClear");
    QTest::newRow("plain") << u"plain"_qs << false << false;
    QTest::newRow("circle") << u"circle"_qs << true << false;
    QTest::newRow("rounded") << u"rounded:8"_qs << true << false;
    QTest::newRow("unknown variant draws plain") << u"sparkle"_qs << false << false;
}

void tst_ImageLoader::providerDrawsVariants()
{
    QFETCH(QString, variant);
    QFETCH(bool, cornerClear);
    QFETCH(bool, edgeMiddleClear);
    ImageCache cache;
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    cache.insert(u"k"_qs, red);
    RemoteImageProvider provider(&cache);
    QSize size;
    const QImage img = provider.requestImage(variant + u"/k#3"_qs, &size, QSize(40, 40));
    QCOMPARE(size.height(), 40);
    const auto clear = [&](int x, int y) { return qAlpha(img.pixel(x, y)) == 0; };
    QCOMPARE(clear(0, 0), cornerClear);
    QCOMPARE(clear(size.width() - 1, size.height() - 1), cornerClear);
    QCOMPARE(clear(0, size.height() / 2), edgeMiddleClear);
    QVERIFY(!clear(size.width() / 2, size.height() / 2));
}

void tst_ImageLoader::loadsCachesAndServes()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    ImageLoader loader(&session, &cache);
    QSignalSpy published(&loader, &ImageLoader::sourceChanged);
    loader.setUrl(server.url("/red.png"));
    QVERIFY(published.wait(20000));
    QVERIFY(loader.hasImage());
    RemoteImageProvider provider(&cache);
    QSize size;
    const QImage img = provider.requestImage(loader.source().toString().mid(QStringLiteral("image://remote/").size()), &size, {});
    QCOMPARE(size, QSize(8, 8));
    QCOMPARE(QColor(img.pixel(0, 0)), QColor(Qt::red));
    QCOMPARE(img.format(), QImage::Format_RGB32);   // as decoded, whatever the cache keeps

    // A second view of the same address shows it at once, without a request.
    ImageLoader second(&session, &cache);
    second.setUrl(server.url("/red.png"));
    QVERIFY(second.hasImage());
}

void tst_ImageLoader::staleResultIsDropped()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    ImageLoader loader(&session, &cache);
    loader.setUrl(server.url("/slow.png"));
    loader.setUrl(server.url("/red.png"));
    QTRY_VERIFY_WITH_TIMEOUT(loader.hasImage(), 20000);
    const QUrl shown = loader.source();
    server.release();
    // The slow picture may still arrive; it must not replace the current one or enter the cache
    // under the current address.
    ImageLoader witness(&session, &cache);
    QSignalSpy witnessDone(&witness, &ImageLoader::sourceChanged);
    witness.setUrl(server.url("/slow.png"));
    QVERIFY(witnessDone.wait(20000));
    QCoreApplication::processEvents();
    QCOMPARE(loader.source(), shown);
}

void tst_ImageLoader::failuresLeaveThePlaceholder_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("html error page") << "/error.html";
    QTest::newRow("too many pixels") << "/huge.png";
}

void tst_ImageLoader::failuresLeaveThePlaceholder()
{
    QFETCH(QString, path);
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    ImageLoader loader(&session, &cache);
    // A second loader of a good picture finishes after the failing one was answered.
    loader.setUrl(server.url(path.toLatin1().constData()));
    ImageLoader witness(&session, &cache);
    QSignalSpy done(&witness, &ImageLoader::sourceChanged);
    witness.setUrl(server.url("/red.png"));
    QVERIFY(done.wait(20000));
    QCoreApplication::processEvents();
    QVERIFY(!loader.hasImage());
    QVERIFY(!cache.contains(ImageLoader::keyFor(server.url(path.toLatin1().constData()))));
}

void tst_ImageLoader::clearForgetsThePicture()
{
    PictureServer server;
    NetworkUrlSession session;
    ImageCache cache;
    ImageLoader loader(&session, &cache);
    loader.setUrl(server.url("/red.png"));
    QTRY_VERIFY_WITH_TIMEOUT(loader.hasImage(), 20000);
    loader.setUrl(QUrl());
    QVERIFY(!loader.hasImage());
    // Only web addresses are fetched.
    loader.setUrl(QUrl(QStringLiteral("file:///etc/passwd")));
    QVERIFY(!loader.hasImage());
}

void tst_ImageLoader::cacheIsBounded()
{
    ImageCache cache(64 * 1024);   // 64 KiB of decoded pictures
    QImage translucent(100, 100, QImage::Format_ARGB32);   // about 39 KiB each
    translucent.fill(QColor(255, 255, 255, 128));
    cache.insert(QStringLiteral("a"), translucent);
    cache.insert(QStringLiteral("b"), translucent);
    QVERIFY(!cache.contains(QStringLiteral("a")));
    QVERIFY(cache.contains(QStringLiteral("b")));

    // Opaque pictures are kept at three bytes a pixel (about 29 KiB): two fit, a third does not.
    ImageCache opaque(64 * 1024);
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    for (const QString &key : {u"a"_qs, u"b"_qs, u"c"_qs})
        opaque.insert(key, white);
    QVERIFY(!opaque.contains(QStringLiteral("a")));
    QVERIFY(opaque.contains(QStringLiteral("b")) && opaque.contains(QStringLiteral("c")));
    QCOMPARE(QColor(opaque.image(QStringLiteral("c")).pixel(99, 99)), QColor(Qt::white));
}

QTEST_MAIN(tst_ImageLoader)
#include "tst_imageloader.moc"
