#include "imageloader.h"

#include "platform/net/networkurlsession.h"

#include <httplib.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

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
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_released; });
            const QByteArray png = pngOf(8, 8, Qt::blue);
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
    QUrl url(const char *path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1StringView(path))); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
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
};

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
    QImage big(100, 100, QImage::Format_RGB32);   // about 39 KiB each
    big.fill(Qt::white);
    cache.insert(QStringLiteral("a"), big);
    cache.insert(QStringLiteral("b"), big);
    QVERIFY(!cache.contains(QStringLiteral("a")));
    QVERIFY(cache.contains(QStringLiteral("b")));
}

QTEST_MAIN(tst_ImageLoader)
#include "tst_imageloader.moc"
