// The Orvek source through the real URL session against the fake song website.

#include "core/services/orvek/orvekapiservice.h"
#include "core/services/qqmusic/adaptertesting.h"
#include "../fakeplatformserver.h"
#include "platform/net/networkurlsession.h"

#include <QtTest>

using namespace adaptertesting;

class tst_OrvekEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the test slots and skips them if it fails, so the search
    // below can count on a running server.
    void initTestCase() { QVERIFY(m_server.start()); }
    void searchWithPreviews();

private:
    FakePlatformServer m_server;
};

void tst_OrvekEndToEnd::searchWithPreviews()
{
    NetworkUrlSession session;
    OrvekAPIService service(&session);
    const auto songs = await<QList<Song>>([&](auto done) { service.searchSongs(QStringLiteral(" 雨 "), 1, done); });
    // Entities are decoded in names and artists, giving 雨&夜 and 阿<晴>, while the cover keeps &amp;
    // as served. The duration reads 0 in all three songs.
    QCOMPARE(describe(songs), QStringLiteral("雨&夜|小雨|Orvek|https://www.orvek.example/cover/3001.jpg?s=1&amp;t=2|0|kw|3001;"
                                             "雨后|阿<晴>|Orvek|https://www.orvek.example/cover/3002.jpg|0|kw|3002;"
                                             "雨季|小雨|Orvek|https://www.orvek.example/cover/3003.jpg|0|kw|3003"));
    QStringList previews;
    // A mismatch above returns from the test, so songs holds a value when it is dereferenced here.
    for (const Song &song : *songs)
        previews.append(jsonObject(song.rawJson->toUtf8()).value(QStringLiteral("previewUrl")).toString());
    // The third song has no preview and still stays in the list.
    QCOMPARE(previews, (QStringList{QStringLiteral("https://www.orvek.example/media/3001.mp3"),
                                    QStringLiteral("https://www.orvek.example/media/3002.mp3"), QString()}));
    // Page 2 has no songs, which is an empty success.
    QCOMPARE(describe(await<QList<Song>>([&](auto done) { service.searchSongs(QStringLiteral("雨"), 2, done); })), QString());

    std::optional<std::optional<QString>> fresh;
    // Looks up a single address outside a search and must arrive at the one the search stored for
    // 3002.
    service.fetchPreviewURL(QStringLiteral("3002"), [&](std::optional<QString> a) { fresh = a; });
    QTRY_VERIFY_WITH_TIMEOUT(fresh.has_value(), 20000);
    QCOMPARE(*fresh, std::optional<QString>(QStringLiteral("https://www.orvek.example/media/3002.mp3")));
}

QTEST_MAIN(tst_OrvekEndToEnd)
#include "tst_orvekendtoend.moc"
