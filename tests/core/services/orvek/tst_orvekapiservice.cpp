/*
 * Checks a song source that scrapes a search page, using a scripted session in place of the
 * network. A search fetches and parses one page, looks up a preview address for each parsed row,
 * stores it in the song's raw JSON, and calls back when the look-ups finish or their deadline
 * passes. Simple cases let the session answer from a handler or canned body; the ordering and
 * deadline cases switch automatic answers off and answer recorded requests by id, so the test
 * decides what finishes when.
 */
#include "core/services/orvek/orvekapiservice.h"
#include "core/services/qqmusic/adaptertesting.h"
#include "platform/dispatch/clock.h"

#include <QtTest>

using namespace adaptertesting;
using Songs = QList<Song>;

namespace {

// The anchor carries nothing but its href, a shape the parser accepts; the "not song links" case
// shows that extra attributes make it skip the row.
QByteArray row(const QByteArray &id, const QByteArray &inner)
{
    return "<li>\n  <a href=\"/song/" + id + ".html\">" + inner + "</a>\n</li>\n";
}

// Names follow from the id, so id 7 becomes "Song 7" by "Singer", and later checks can compute the
// expected name from a row's position.
QByteArray page(const QList<QByteArray> &ids)
{
    QByteArray html = "<html><body><ul>";
    for (const QByteArray &id : ids)
        html += row(id, "<h3>Song " + id + "</h3><p>Singer</p>");
    return html + "</ul></body></html>";
}

// The error field keeps its default, so a caller that wants a transport failure sets it on the
// returned value.
FakeUrlSession::Canned answer(const QByteArray &body, int status = 200)
{
    FakeUrlSession::Canned c;
    c.status = status;
    c.body = body;
    return c;
}

// A missing previewUrl key reads as an empty string, which is how the tests below recognise a song
// without a preview.
QString previewOf(const Song &song)
{
    return jsonObject(song.rawJson.value_or(QString()).toUtf8()).value(QStringLiteral("previewUrl")).toString();
}

} // namespace

// Qt Test does not run the slots ending in _data as tests; it calls them to fill the table for the
// slot with the matching name, which then runs once per row.
class tst_OrvekAPIService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void identityAndUnsupported();
    void blankKeywordSendsNothing();
    void searchRequest_data();
    void searchRequest();
    void parsing_data();
    void parsing();
    void preview_data();
    void preview();
    void previewRequest();
    void songsKeepPageOrderWithBoundedLookups();
    void stallingPreviewsCannotHoldThePage();
    void errorPageIsAnError();
};

// Lyrics and playlist summaries fail with an error, while tags and the other playlist calls
// succeed with nothing in them. The callbacks write to local optionals that are compared without
// running the event loop, so an answer delivered later would fail the test.
void tst_OrvekAPIService::identityAndUnsupported()
{
    FakeUrlSession session;
    OrvekAPIService service(&session);
    QCOMPARE(service.id(), QStringLiteral("ov"));
    QCOMPARE(service.name(), QStringLiteral("Orvek"));
    QCOMPARE(service.sortOptions(), (QList<SortOption>{{QStringLiteral("默认"), QStringLiteral("default")}}));
    // Answered at once, before the call returns.
    std::optional<QString> summary, lyric, tags, playlists, detail, search;
    service.fetchPlaylistSummary(QStringLiteral("1"), [&](auto r) { summary = describe(r) + r.error().message; });
    service.fetchLyric(QStringLiteral("1"), [&](auto r) { lyric = describe(r) + r.error().message; });
    service.fetchTags([&](auto r) { tags = describe(r); });
    service.fetchPlaylists(std::nullopt, QString(), 1, [&](auto r) { playlists = describe(r); });
    service.fetchPlaylistDetail(QStringLiteral("1"), [&](auto r) { detail = describe(r); });
    service.searchPlaylists(QStringLiteral("x"), 1, [&](auto r) { search = describe(r); });
    QCOMPARE(summary, QStringLiteral("error:OrvekAPIService/-1Playlist summary not supported"));
    QCOMPARE(lyric, QStringLiteral("error:OrvekAPIService/-1Lyric not supported"));
    // An unset optional does not equal an empty string, so this also proves that the callback ran.
    QCOMPARE(tags, QString());
    QCOMPARE(playlists, QString());
    QCOMPARE(detail, QString());
    QCOMPARE(search, QString());
    QVERIFY(session.requests().isEmpty());
}

// A keyword that is blank after trimming gives an empty success, not an error.
void tst_OrvekAPIService::blankKeywordSendsNothing()
{
    FakeUrlSession session;
    OrvekAPIService service(&session);
    std::optional<QString> result;
    service.searchSongs(QStringLiteral(" \n\t "), 1, [&](auto r) { result = describe(r); });
    QCOMPARE(result, QString());
    QVERIFY(session.requests().isEmpty());
}

void tst_OrvekAPIService::searchRequest_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("url");
    // The keyword is trimmed before encoding, and 歌 becomes its three UTF-8 bytes, %E6%AD%8C.
    // Pages 0 and 1 both leave the page parameter out.
    QTest::newRow("page 1") << QStringLiteral(" 歌 ") << 1
                            << QByteArray("https://www.orvek.example/search.html?keyword=%E6%AD%8C");
    QTest::newRow("page 0") << QStringLiteral("a") << 0 << QByteArray("https://www.orvek.example/search.html?keyword=a");
    QTest::newRow("page 3") << QStringLiteral("a") << 3
                            << QByteArray("https://www.orvek.example/search.html?page=3&keyword=a");
    // Encoding & and = keeps the typed text from adding a second page parameter, and encoding #
    // keeps it from starting a fragment.
    QTest::newRow("query characters") << QStringLiteral("a&page=9 #") << 1
                                      << QByteArray("https://www.orvek.example/search.html?keyword=a%26page%3D9%20%23");
}

void tst_OrvekAPIService::searchRequest()
{
    QFETCH(QString, keyword);
    QFETCH(int, page);
    QFETCH(QByteArray, url);
    FakeUrlSession session;
    answerAll(session, "<html></html>");
    OrvekAPIService service(&session);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(keyword, page, done); })), QString());
    // The page held no songs, so no preview look-ups followed and the last request is still the
    // search itself.
    const UrlRequest r = session.lastRequest();
    QCOMPARE(r.url.toEncoded(), url);
    QCOMPARE(r.timeout, std::chrono::milliseconds(15000));
    QCOMPARE(r.header("Referer"), QByteArray("https://www.orvek.example/"));
    QVERIFY(r.header("User-Agent").startsWith("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0"));
}

void tst_OrvekAPIService::parsing_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("expected");   // id|name|artist|cover per row
    // Text and cover are treated differently: the name loses its tags and has its entities
    // decoded, as does the artist (&#233; gives é), but the cover is merely trimmed and keeps
    // &amp; as written.
    QTest::newRow("entities and markup")
        << row("12", "<img src=\" a.jpg?x=1&amp;y=2 \"><h3>Tom &amp; <b>Jerry</b></h3><P>Sing&#233;r</P>")
        << QStringLiteral("12|Tom & Jerry|Singér|a.jpg?x=1&amp;y=2");
    // A missing heading yields the default title, whereas a heading holding just blanks yields an
    // empty name. The artist default applies when the paragraph is missing.
    QTest::newRow("defaults and empty title") << (row("1", "<p>x</p>") + row("2", "<h3>  </h3>"))
                                              << QStringLiteral("1|未知歌曲|x|<none>;2||未知歌手|<none>");
    // The first three rows are skipped for a non-numeric id, an attribute before href and an
    // attribute after it. Row 5 has no content at all yet still counts, with both defaults.
    QTest::newRow("not song links") << (QByteArray("<li><a href=\"/song/ab.html\"><h3>x</h3></a></li>")
                                        + "<li><a class=\"x\" href=\"/song/3.html\"><h3>x</h3></a></li>"
                                        + "<li><a href=\"/song/4.html\" title=\"t\"><h3>x</h3></a></li>" + row("5", ""))
                                    << QStringLiteral("5|未知歌曲|未知歌手|<none>");
    // Tag and attribute names match in any case, and a line break inside the title turns into a
    // space.
    QTest::newRow("case and line breaks") << QByteArray("<LI>\n<A HREF=\"/song/7.html\">\n<H3>a\nb</H3>\n</A></LI>")
                                          << QStringLiteral("7|a b|未知歌手|<none>");
}

void tst_OrvekAPIService::parsing()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, expected);
    QStringList rows;
    // The parser is called without a service object, so these rows involve no session and no
    // preview look-ups.
    for (const auto &item : OrvekAPIService::parseSearchHTML(QString::fromUtf8(html)))
        rows.append(QStringList{item.songId, item.name, item.artist, item.coverURL.value_or(QStringLiteral("<none>"))}
                        .join(QLatin1Char('|')));
    QCOMPARE(rows.join(QLatin1Char(';')), expected);
}

// An empty expected value means that no address is delivered.
void tst_OrvekAPIService::preview_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("transportError");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed") << QByteArray("\n  https://cdn.example/a.mp3 \n\n") << 200 << false
                             << QStringLiteral("https://cdn.example/a.mp3");
    // Scheme and host are recognised regardless of case, but the text is handed on unchanged.
    QTest::newRow("capitals kept") << QByteArray("HTTP://CDN.EXAMPLE/A.MP3") << 200 << false
                                   << QStringLiteral("HTTP://CDN.EXAMPLE/A.MP3");
    QTest::newRow("warning") << QByteArray("<B>WARNING</B>: x https://cdn.example/a.mp3") << 200 << false << QString();
    // This body begins like a web address, and a space alone would merely be encoded, as the later
    // rows show; the get_headers text is what sets it apart.
    QTest::newRow("get_headers") << QByteArray("https://a.example/ get_headers() failed") << 200 << false << QString();
    QTest::newRow("empty") << QByteArray() << 200 << false << QString();
    QTest::newRow("spaces") << QByteArray("   ") << 200 << false << QString();
    // The bytes ff and fe cannot occur in UTF-8, and the whole body is dropped instead of keeping
    // its readable start.
    QTest::newRow("not utf-8") << QByteArray("http://a.example/\xff\xfe") << 200 << false << QString();
    QTest::newRow("json") << QByteArray(R"({"url":"http://a.example/"})") << 200 << false << QString();
    // Only a successful answer carrying a web address counts.
    QTest::newRow("error status") << QByteArray("https://cdn.example/a.mp3") << 404 << false << QString();
    QTest::newRow("transport error") << QByteArray() << 200 << true << QString();
    // Starting with "http" is not enough: the scheme here is httpx, and the next row has the right
    // scheme but no host.
    QTest::newRow("other scheme") << QByteArray("httpx://cdn.example/a.mp3") << 200 << false << QString();
    QTest::newRow("no host") << QByteArray("http:foo") << 200 << false << QString();
    // Characters a strict parser refuses are encoded, not a reason to drop the address.
    QTest::newRow("space in path") << QByteArray("https://cdn.example/a b.mp3") << 200 << false
                                   << QStringLiteral("https://cdn.example/a%20b.mp3");
    // The & and = that structure the query stay as they are; just the space changes.
    QTest::newRow("space in query") << QByteArray("http://cdn.example/a.mp3?name=a b&t=1") << 200 << false
                                    << QStringLiteral("http://cdn.example/a.mp3?name=a%20b&t=1");
    QTest::newRow("unsafe characters") << QByteArray("https://cdn.example/a|b^c\"d.mp3") << 200 << false
                                       << QStringLiteral("https://cdn.example/a%7Cb%5Ec%22d.mp3");
    QTest::newRow("chinese path kept") << QByteArray("https://cdn.example/\xe6\x99\xb4\xe5\xa4\xa9.mp3") << 200 << false
                                       << QStringLiteral("https://cdn.example/晴天.mp3");
    // Chinese characters alone are left readable, as in the row above, but once the space forces
    // encoding the whole path is encoded: 晴 becomes %E6%99%B4 and 天 becomes %E5%A4%A9.
    QTest::newRow("chinese path and a space") << QByteArray("https://cdn.example/\xe6\x99\xb4 \xe5\xa4\xa9.mp3") << 200
                                              << false << QStringLiteral("https://cdn.example/%E6%99%B4%20%E5%A4%A9.mp3");
}

void tst_OrvekAPIService::preview()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, transportError);
    QFETCH(QString, expected);
    FakeUrlSession session;
    session.setHandler([&](const UrlRequest &) {
        FakeUrlSession::Canned c = answer(body, status);
        if (transportError)
            c.error = neterror::make(neterror::TimedOut, QStringLiteral("timed out"));
        return c;
    });
    OrvekAPIService service(&session);
    // The outer optional tells whether the callback ran, the inner one whether it brought an
    // address. With a single level, "no address" would look like "no answer yet".
    std::optional<std::optional<QString>> result;
    service.fetchPreviewURL(QStringLiteral("1"), [&](std::optional<QString> a) { result = a; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QCOMPARE(result->value_or(QString()), expected);
}

void tst_OrvekAPIService::previewRequest()
{
    FakeUrlSession session;
    OrvekAPIService service(&session);
    service.fetchPreviewURL(QStringLiteral("9 &x"), [](auto) {});
    service.fetchPreviewURL(QString(), [](auto) {});
    // Both requests are recorded as soon as the calls return, and an empty id is sent too.
    QCOMPARE(session.requests().size(), 2);
    const UrlRequest r = session.requests().at(0).request;
    QCOMPARE(r.url.toEncoded(), QByteArray("https://www.orvek.example/api/playurl.php?id=9%20%26x"));
    // The id is encoded the same way inside the Referer path as in the query, so "9 &x" reads
    // 9%20%26x in both.
    QCOMPARE(r.header("Referer"), QByteArray("https://www.orvek.example/song/9%20%26x.html"));
    QCOMPARE(r.timeout, std::chrono::milliseconds(12000));
    QCOMPARE(session.requests().at(1).request.header("Referer"), QByteArray("https://www.orvek.example/song/.html"));
}

// Songs must come back in page order, whatever order the look-ups finish in, and a failed look-up
// must cost that song its preview, not its place.
void tst_OrvekAPIService::songsKeepPageOrderWithBoundedLookups()
{
    QList<QByteArray> ids;
    for (int i = 1; i <= 10; ++i)
        ids.append(QByteArray::number(i));
    FakeUrlSession session;
    session.setAutoRespond(false);
    OrvekAPIService service(&session);
    std::optional<Result<Songs>> result;
    service.searchSongs(QStringLiteral("x"), 1, [&](Result<Songs> r) { result = r; });
    // Request 0 is the search page; answering it is what lets the look-ups begin.
    session.respondTo(session.requests().at(0).id, answer(page(ids)));

    // Answer the waiting look-ups newest first; row 3's look-up fails.
    int maxWaiting = 0;
    // Each pass gathers the unanswered requests, notes the highest count seen, and answers the
    // newest one, which makes room for another look-up.
    while (!result) {
        QList<FakeUrlSession::Recorded> waiting;
        for (const auto &r : session.requests())
            if (!r.finished)
                waiting.append(r);
        maxWaiting = std::max(maxWaiting, int(waiting.size()));
        // With nothing to answer, the event loop has to run until another look-up is sent or the
        // result arrives; otherwise this loop would spin without progress.
        if (waiting.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return result.has_value() || session.pendingCount() > 0; }, 20000));
            continue;
        }
        // The reference points into the local list of copies, so it stays valid even if answering
        // makes the session record further requests.
        const auto &last = waiting.last();
        // The row is identified by the id in its URL, since the order of answering says nothing
        // about it.
        const QString id = QUrlQuery(last.request.url).queryItemValue(QStringLiteral("id"));
        session.respondTo(last.id, id == QLatin1String("3") ? answer("<b>Warning</b>")
                                                            : answer("https://cdn.example/" + id.toUtf8() + ".mp3"));
    }
    QVERIFY(*result);
    // Equality checks both sides: the limit is never exceeded, and it is actually reached, so
    // look-ups do not run one by one.
    QCOMPARE(maxWaiting, OrvekAPIService::kMaxConcurrentPreviewLookups);
    // One search plus ten look-ups; the failed one for row 3 is not repeated.
    QCOMPARE(session.requests().size(), 11);
    const Songs songs = **result;
    QCOMPARE(songs.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const Song &song = songs.at(i);
        QCOMPARE(song.sourceId, QString::number(i + 1));
        QCOMPARE(song.name, QStringLiteral("Song %1").arg(i + 1));
        QCOMPARE(song.album, QStringLiteral("Orvek"));
        QCOMPARE(song.customSourceId, QStringLiteral("ov"));
        QCOMPARE(song.source, MusicSource::kuwo);
        // Index 2 is the song with id 3, whose look-up was answered with a warning.
        QCOMPARE(previewOf(song), i == 2 ? QString() : QStringLiteral("https://cdn.example/%1.mp3").arg(i + 1));
    }
    // Comparing parsed objects makes the key order in the raw JSON irrelevant.
    QCOMPARE(jsonObject(songs.at(0).rawJson->toUtf8()),
             (QJsonObject{{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("name"), QStringLiteral("Song 1")},
                          {QStringLiteral("artist"), QStringLiteral("Singer")}, {QStringLiteral("source"), QStringLiteral("ov")},
                          {QStringLiteral("previewUrl"), QStringLiteral("https://cdn.example/1.mp3")}}));
}

void tst_OrvekAPIService::stallingPreviewsCannotHoldThePage()
{
    FakeUrlSession session;
    session.setAutoRespond(false);
    // Time moves on this clock just when the test advances it, so the deadline can be checked to
    // the millisecond without waiting for it.
    ManualClock clock;
    OrvekAPIService service(&session, &clock);
    std::optional<Result<Songs>> result;
    int calls = 0;
    service.searchSongs(QStringLiteral("x"), 1, [&](Result<Songs> r) {
        ++calls;
        result = r;
    });
    session.respondTo(session.requests().at(0).id, answer(page({"1", "2", "3"})));
    QTRY_COMPARE_WITH_TIMEOUT(session.pendingCount(), 3, 20000);
    // Row 2 answers; rows 1 and 3 never do.
    session.respondTo(session.requests().at(2).id, answer("https://cdn.example/2.mp3"));
    // Lets the answer for row 2 be processed before time moves, so that it counts as arriving
    // ahead of the deadline.
    QCoreApplication::processEvents();
    // One millisecond short of the deadline the search must still be waiting, because two look-ups
    // are open.
    clock.advance(OrvekAPIService::kPreviewLookupDeadline - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    QVERIFY(!result);
    clock.advance(std::chrono::milliseconds(1));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QVERIFY(*result);
    const Songs songs = **result;
    QCOMPARE(songs.size(), 3);
    // Rows cut off by the deadline stay in the list without a preview, and row 2 keeps the address
    // it already had.
    QCOMPARE(previewOf(songs.at(0)), QString());
    QCOMPARE(previewOf(songs.at(1)), QStringLiteral("https://cdn.example/2.mp3"));
    QCOMPARE(previewOf(songs.at(2)), QString());
    // Late answers change nothing and complete nothing a second time.
    session.deliverAll();
    QCoreApplication::processEvents();
    // The counter catches a second callback, which the result variable alone would hide by being
    // overwritten.
    QCOMPARE(calls, 1);
}

// A failing status is reported as an error, even though the body is readable HTML.
void tst_OrvekAPIService::errorPageIsAnError()
{
    FakeUrlSession session;
    answerAll(session, "<html>Server error</html>", 503);
    OrvekAPIService service(&session);
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })),
             QStringLiteral("error:MusicSourceError/-3"));
    // The second answer replaces the first for the same session. A body that is not valid UTF-8
    // gives an empty list, not an error.
    answerAll(session, "\xff\xfe not utf-8");
    QCOMPARE(describe(await<Songs>([&](auto done) { service.searchSongs(QStringLiteral("x"), 1, done); })), QString());
}

QTEST_MAIN(tst_OrvekAPIService)
#include "tst_orvekapiservice.moc"
