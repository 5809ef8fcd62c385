/*
 * Checks how playlist links are read from text, how short-link hosts are recognised, and how a
 * short link is followed to its target. The parsing tests hand text straight to the functions
 * together with the standard link table. The last test sends real HTTP requests to a server on the
 * loopback address: a host map points the platform names at it before the resolver runs and is
 * cleared afterwards.
 */
#include "platform/net/networkurlsession.h"
#include "platform/net/urlsession.h"
#include "sharelinks.h"

#include <QSignalSpy>
#include <QTest>

#include <httplib.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

// Registers the optional as a type that test data columns can carry. It stands at global scope,
// ahead of the first use in a column.
Q_DECLARE_METATYPE(std::optional<PlaylistLinkTarget>)

namespace {

// Returns the optional and not the bare target, because a value streamed into a test row must have
// exactly the type of its column.
std::optional<PlaylistLinkTarget> target(const char *source, const char *id)
{
    return PlaylistLinkTarget{QString::fromLatin1(source), QString::fromLatin1(id)};
}

// A loopback server standing in for the platforms' short-link and web hosts.
class LinkServer {
public:
    // All routes are registered before the thread starts, so the table is complete when the first
    // request comes in.
    LinkServer()
    {
        m_server.Get("/s/one", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("https://y.qq.com/n/ryqq/playlist/7890", 302);
        });
        // This redirect gives only a path, so it has to be resolved against the current address;
        // the second hop then gives a full one.
        m_server.Get("/s/chain", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("/s/chain2", 301);
        });
        m_server.Get("/s/chain2", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("https://y.qq.com/n/ryqq/playlist?id=555", 302);
        });
        m_server.Get("/s/plain", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>歌单</html>", "text/html");
        });
        m_server.Get("/s/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
        });
        // Keeps the request open until the destructor sets the flag, looking every 5 ms, so the
        // client has to give up by itself.
        m_server.Get("/s/hung", [this](const httplib::Request &, httplib::Response &res) {
            while (!m_stop)
                std::this_thread::sleep_for(5ms);
            res.set_content("late", "text/plain");
        });
        // Landing page for the redirects. The pattern covers both /n/ryqq/playlist/7890 and
        // /n/ryqq/playlist, as the query is not part of the path.
        m_server.Get("/n/ryqq/playlist.*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>playlist</html>", "text/html");
        });
        // Takes whichever port is free, so runs side by side do not collide. The port is stored
        // before the thread starts and is not changed after that.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Returns only once the server is running, so a test's first request cannot come too
        // early.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    // The order matters. The flag frees a handler stuck in /s/hung, without which the server could
    // not finish; stop then ends the listening, and join waits until the thread no longer uses the
    // members.
    ~LinkServer()
    {
        m_stop = true;
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    // Written by the test's thread and read by a handler on another, hence atomic.
    std::atomic<bool> m_stop{false};
    int m_port = 0;
};

} // namespace

class tst_ShareLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void shortHosts_data();
    void shortHosts();
    void firstMatch();
    void followsShortLink_data();
    void followsShortLink();
};

void tst_ShareLinks::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<std::optional<PlaylistLinkTarget>>("expected");
    const std::optional<PlaylistLinkTarget> none;

    QTest::newRow("kw playlist_detail") << "https://www.kuwo.cn/playlist_detail/111" << "all" << target("kw", "111");
    QTest::newRow("kw playlist") << "http://m.kuwo.cn/h5app/playlist/112" << "all" << target("kw", "112");
    QTest::newRow("kw playlistid") << "https://kuwo.cn/share?x=1&playlistid=113" << "all" << target("kw", "113");
    // The path form is tried first, so the result is 1 and not the 2 of the parameter.
    QTest::newRow("kw path before parameter") << "https://www.kuwo.cn/playlist_detail/1?playlistid=2" << "all" << target("kw", "1");
    QTest::newRow("kg special/single") << "https://www.kugou.com/yy/special/single/221.html" << "all" << target("kg", "221");
    QTest::newRow("kg html") << "https://m.kugou.com/share/222.html" << "all" << target("kg", "222");
    QTest::newRow("kg specialid") << "https://m.kugou.com/plist?specialid=223" << "all" << target("kg", "223");
    QTest::newRow("tx playlist") << "https://y.qq.com/n/ryqq/playlist/331" << "all" << target("tx", "331");
    QTest::newRow("tx id") << "https://i.y.qq.com/n2/m/share/details/taoge.html?id=332" << "all" << target("tx", "332");
    // The id stands behind the # and so is not part of the URL's query proper; it still has to be
    // found.
    QTest::newRow("wy id") << "https://music.163.com/#/playlist?id=441" << "all" << target("wy", "441");
    QTest::newRow("wy playlist path") << "https://music.163.com/m/playlist/442" << "all" << target("wy", "442");
    QTest::newRow("mg playlistId capital") << "https://music.migu.cn/v3/music/playlist?playlistId=551" << "all" << target("mg", "551");
    QTest::newRow("mg id") << "https://m.migu.cn/share?id=552" << "all" << target("mg", "552");
    QTest::newRow("domain in capitals") << "HTTPS://MUSIC.163.COM/PLAYLIST?ID=443" << "all" << target("wy", "443");
    QTest::newRow("surrounding spaces") << "  \u3000https://music.163.com/playlist?id=444 \n" << "all" << target("wy", "444");
    // The selected platform is only a preference: kw does not fit this address, so the others are
    // tried and wy is found.
    QTest::newRow("selected platform is not the link's") << "https://music.163.com/playlist?id=445" << "kw" << target("wy", "445");
    // Both an id parameter and a /playlist/ segment: the pattern order differs by platform.
    QTest::newRow("both forms, wy reads the parameter") << "https://music.163.com/y.qq.com/playlist/1?id=2" << "wy" << target("wy", "2");
    QTest::newRow("both forms, tx reads the path") << "https://music.163.com/y.qq.com/playlist/1?id=2" << "tx" << target("tx", "1");
    QTest::newRow("both forms, all tries tx before wy") << "https://music.163.com/y.qq.com/playlist/1?id=2" << "all" << target("tx", "1");
    // The domain belongs to kw, but no playlist form follows it. A known domain alone gives no
    // target.
    QTest::newRow("kw without pattern") << "https://www.kuwo.cn/singer_detail/5" << "all" << none;
    QTest::newRow("no domain") << "https://example.com/playlist/5" << "all" << none;
    QTest::newRow("plain words") << "周杰伦 晴天" << "all" << none;
    QTest::newRow("blank") << "   " << "kw" << none;
    // A script source has no entry among the link platforms, so the link is still matched against
    // the built-in ones.
    QTest::newRow("script source selected") << "https://www.kugou.com/yy/special/single/9.html" << "myjs" << target("kg", "9");
}

void tst_ShareLinks::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(std::optional<PlaylistLinkTarget>, expected);
    QCOMPARE(sharelinks::parseSharedPlaylistTarget(ShareLinkTable::standard(), text, selected), expected);
}

void tst_ShareLinks::shortHosts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isShort");
    QTest::newRow("migu") << "https://c.migu.cn/abc" << true;
    QTest::newRow("kugou") << "https://t1.kugou.com/song.html?id=abc" << true;
    QTest::newRow("qq") << "https://c6.y.qq.com/base/fcgi-bin/u?__=abc" << true;
    QTest::newRow("netease web host") << "https://MUSIC.163.com/x" << true;
    QTest::newRow("kuwo has none") << "https://kuwo.cn/abc" << false;
    // The host must match as a whole; a longer name that merely begins with a short host does not
    // count.
    QTest::newRow("other host") << "https://c.migu.cn.evil.example/abc" << false;
    // Without a scheme the text has no host part when read as a URL, so there is nothing to
    // compare.
    QTest::newRow("no host") << "c.migu.cn/abc" << false;
    QTest::newRow("words") << "晴天" << false;
}

void tst_ShareLinks::shortHosts()
{
    QFETCH(QString, text);
    QFETCH(bool, isShort);
    QCOMPARE(sharelinks::isLikelyShortShareURL(ShareLinkTable::standard(), text), isShort);
}

void tst_ShareLinks::firstMatch()
{
    // Case is ignored, and the result is the first capture group, 12, not the whole match.
    QCOMPARE(sharelinks::firstMatch(QStringLiteral("a/PLAYLIST/12"), QStringLiteral("playlist/(\\d+)")),
             std::optional<QString>(QStringLiteral("12")));
    // The pattern matches but has no group, so there is nothing to return. The next line's pattern
    // has unbalanced brackets, is invalid, and gives the same empty result.
    QCOMPARE(sharelinks::firstMatch(QStringLiteral("playlist/12"), QStringLiteral("playlist/\\d+")), std::nullopt);
    QCOMPARE(sharelinks::firstMatch(QStringLiteral("playlist/12"), QStringLiteral("playlist/((\\d+")), std::nullopt);
}

void tst_ShareLinks::followsShortLink_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<PlaylistLinkTarget>>("expected");
    QTest::newRow("redirect") << "/s/one" << target("tx", "7890");
    // Two hops, /s/chain to /s/chain2 to the playlist page, where the id 555 comes from the query.
    QTest::newRow("redirect chain") << "/s/chain" << target("tx", "555");
    QTest::newRow("no redirect") << "/s/plain" << std::optional<PlaylistLinkTarget>();
    QTest::newRow("not found") << "/s/missing" << std::optional<PlaylistLinkTarget>();
    QTest::newRow("hung server") << "/s/hung" << std::optional<PlaylistLinkTarget>();
}

void tst_ShareLinks::followsShortLink()
{
    QFETCH(QString, path);
    QFETCH(std::optional<PlaylistLinkTarget>, expected);
    LinkServer server;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // Both places of %1 take the same base address, so the short host and the redirect's target
    // both lead to this server. Each row starts a new server with its own port, so the map is set
    // anew.
    hostmap::setMapForTesting(QStringLiteral("c6.y.qq.com=%1;y.qq.com=%1").arg(base));
    NetworkUrlSession session;
    // A short time-out so the hung server ends the request soon; the outcome does not depend on it.
    ShareLinkResolver resolver(&session, ShareLinkTable::standard(), 1500ms);
    QObject context;
    // Kept apart from the result, because an empty result is a valid outcome: only this flag tells
    // "no target" from "not answered yet".
    bool done = false;
    std::optional<PlaylistLinkTarget> got;
    // The spaces around the link have to be trimmed before its host is recognised as a short one.
    resolver.resolve(QStringLiteral(" https://c6.y.qq.com") + path + QLatin1Char(' '), QStringLiteral("all"), &context,
                     [&](std::optional<PlaylistLinkTarget> t) {
                         got = t;
                         done = true;
                     });
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    // Cleared before the comparison, since a failing QCOMPARE leaves the function at once and the
    // map would stay set for the next row.
    hostmap::setMapForTesting(QString());
    QCOMPARE(got, expected);
}

QTEST_MAIN(tst_ShareLinks)
#include "tst_sharelinks.moc"
