/*
 * Runs whole update checks and looks at what they publish: the release record, the error text, the
 * loading flag and the number of requests. Some tests go over HTTP to a server on its own thread;
 * where only the content of an answer matters, a fake session gives it directly. Handlers and
 * tests share the prepared answers under m_mutex, and the hit counters are atomic. init() resets
 * the counters and the page but not the API answer, so a test that needs one sets it first. Pauses
 * between attempts run on a manual clock, which the test has to move.
 */
#include "core/library/updatechecker.h"

#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/net/networkurlsession.h"

#include <httplib.h>

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The leading /api and /web come from the host map set in initTestCase(), which lets one server
// play both hosts. The rest is the path as asked of the real host.
const char kApiPath[] = "/api/repos/tavrin-player/tavrin/releases/latest";
const char kPagePath[] = "/web/tavrin-player/tavrin/releases/latest";
const char kTagPagePath[] = "/web/tavrin-player/tavrin/releases/tag/v2.0.1";

// insert() replaces a key that exists, so extra can override a default field as well as add a new
// one.
QByteArray release(const QJsonObject &extra = {})
{
    QJsonObject o{{"tag_name", "v1.4.2"}, {"published_at", "2024-03-09T10:00:00Z"}, {"body", "## 更新\n- 修复"},
                  {"html_url", "https://github.com/tavrin-player/tavrin/releases/tag/v1.4.2"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson();
}

QJsonObject asset(const QString &name, const QString &url = QString())
{
    QJsonObject a{{"name", name}};
    // Tests for null, not for empty: without the second argument the key is left out altogether,
    // while an empty string would still be written.
    if (!url.isNull())
        a.insert(u"browser_download_url", url);
    return a;
}

// The repository these tests' server stands in for.
void configure(SettingsStore &settings)
{
    settings.setString(QString(settingkeys::kUpdateOwner.name), QStringLiteral("tavrin-player"));
    settings.setString(QString(settingkeys::kUpdateRepository.name), QStringLiteral("tavrin"));
}

// Drives a check to its end, moving the manual clock over each 2 s pause between attempts.
void finishCheck(UpdateChecker &checker, ManualClock &clock)
{
    // The number of rounds is bounded, so a checker that kept scheduling retries would fail the
    // last wait below instead of looping here for good.
    for (int round = 0; round < UpdateChecker::kMaxRetries && checker.isLoading(); ++round) {
        // An attempt can end in two ways: the check is over, or a retry is waiting on the clock.
        // Waiting for the end alone would time out after a failed attempt, since the clock moves
        // only when told to.
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isLoading() || clock.pendingCount() > 0, 20000);
        if (clock.pendingCount() > 0) {
            QVERIFY(checker.isLoading());   // values change only at the end
            clock.advance(UpdateChecker::kRetryDelay);
        }
    }
    // No pause follows the last attempt, so only its result is left to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(!checker.isLoading(), 20000);
}

} // namespace

// The checker against a loopback server standing in for the service's interface and web pages
// (the host map points api.github.com and github.com at it), through the real URL session.
class tst_UpdateChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void jsonAnswer();
    void pageFallback_data();
    void pageFallback();
    void threeAttemptsTwoSecondsApart();
    void timeOut();
    void laterOutcomes();
    void downloadAddress_data();
    void downloadAddress();
    void answerShapes_data();
    void answerShapes();
    void unconfiguredAsksNothing_data();
    void unconfiguredAsksNothing();

private:
    struct Answer {
        int status = 200;
        std::string body;
    };
    // Takes the lock because a handler may be reading the answer on a server thread. The answer
    // stays in force until the next call, through retries and into later tests.
    void setApi(int status, const QByteArray &body)
    {
        std::lock_guard lock(m_mutex);
        m_api = {status, body.toStdString()};
    }
    // With redirect on, the latest-release address sends the client on to the tag address, and the
    // page is served there.
    void setPage(const QByteArray &page, bool redirect)
    {
        std::lock_guard lock(m_mutex);
        m_page = page.toStdString();
        m_redirect = redirect;
    }

    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    // This and the next three fields are guarded by m_mutex.
    Answer m_api;
    std::string m_page;
    bool m_redirect = false;
    // Accept header of the latest API request that was answered, noted by the handler for the test
    // to compare.
    std::string m_accept;
    // Atomic because the handlers count before they take the lock.
    std::atomic<int> m_apiHits{0};
    std::atomic<int> m_pageHits{0};
    // While set, the API handler holds its answer back until m_gate opens or 20 s pass.
    std::atomic<bool> m_slow{false};
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    // Guarded by m_gateMutex. Set once, at the end of all tests, to let held handlers go.
    bool m_released = false;
};

void tst_UpdateChecker::initTestCase()
{
    m_server.Get(kApiPath, [this](const httplib::Request &req, httplib::Response &res) {
        // Counted on arrival, before any wait, so an attempt that the client gives up on is
        // counted too.
        ++m_apiHits;
        if (m_slow) {
            std::unique_lock lock(m_gateMutex);
            // The predicate keeps a chance wake-up from ending the wait early. The gate's lock is
            // dropped at the end of this block, so a handler doesn't hold both mutexes at once.
            m_gate.wait_for(lock, 20s, [this] { return m_released; });
        }
        std::lock_guard lock(m_mutex);
        m_accept = req.get_header_value("Accept");
        res.status = m_api.status;
        res.set_content(m_api.body, "application/json");
    });
    auto page = [this](const httplib::Request &req, httplib::Response &res) {
        ++m_pageHits;
        std::lock_guard lock(m_mutex);
        // Only the latest-release path redirects. The same handler serves the tag path, and
        // without the path test it would redirect that address to itself without end.
        if (m_redirect && req.path == kPagePath)
            res.set_redirect(kTagPagePath, 302);
        else
            res.set_content(m_page, "text/html; charset=utf-8");
    };
    m_server.Get(kPagePath, page);
    m_server.Get(kTagPagePath, page);
    // The system picks a free port, so a port already in use can't break the run. Binding comes
    // before the thread starts because the host map below needs the number.
    const int port = m_server.bind_to_any_port("127.0.0.1");
    QVERIFY(port > 0);
    // listen_after_bind() blocks until the server is stopped, so it needs a thread of its own.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // A request for /repos/... on api.github.com goes to /api/repos/... on the loopback server,
    // which is the path in kApiPath; github.com is sent to /web in the same way.
    hostmap::setMapForTesting(QStringLiteral("api.github.com=http://127.0.0.1:%1/api;github.com=http://127.0.0.1:%1/web")
                                  .arg(port));
}

void tst_UpdateChecker::cleanupTestCase()
{
    {
        std::lock_guard lock(m_gateMutex);
        // Opened before the server stops, as a handler still held at the gate could otherwise
        // delay the join for the rest of its 20 s. Setting the flag under the mutex keeps a
        // handler that is about to sleep from missing the notification.
        m_released = true;
    }
    m_gate.notify_all();
    m_server.stop();
    // The thread ends once stop() makes the listen call return. Destroying a std::thread that is
    // still joinable would end the program.
    m_thread.join();
}

void tst_UpdateChecker::init()
{
    // Qt Test calls this before each test function and each data row, so hit counts start from
    // zero for every row.
    m_apiHits = 0;
    m_pageHits = 0;
    m_slow = false;
    setPage(QByteArray(), false);
}

void tst_UpdateChecker::jsonAnswer()
{
    // The Linux package stands last on purpose: taking the first asset, or the first installer,
    // would give another address than the one expected below.
    setApi(200, release({{"assets", QJsonArray{asset("notes.txt", "https://x.test/notes.txt"),
                                               asset("Tavrin.dmg", "https://x.test/Tavrin.dmg"),
                                               asset("tavrin-1.4.2.AppImage", "https://x.test/t.AppImage")}}}));
    MemorySettingsStore settings;
    configure(settings);
    NetworkUrlSession session;
    ManualClock clock;
    UpdateChecker checker(&settings, &session, &clock);
    // Made before the check starts, so it sees both changes: loading on, then off.
    QSignalSpy loading(&checker, &UpdateChecker::isLoadingChanged);
    checker.checkForUpdates();
    // Loading is already on when checkForUpdates() returns, before the event loop has run.
    QVERIFY(checker.isLoading());
    finishCheck(checker, clock);
    QCOMPARE(checker.errorMessage(), QString());
    QVERIFY(checker.updateInfo());
    const UpdateChecker::UpdateInfo &info = *checker.updateInfo();
    QCOMPARE(info.version, QStringLiteral("1.4.2"));
    QCOMPARE(info.tagName, QStringLiteral("v1.4.2"));
    QCOMPARE(info.publishedAt, QStringLiteral("2024-03-09T10:00:00Z"));
    QCOMPARE(info.cleanBody(), QStringLiteral("更新\n- 修复"));
    QCOMPARE(info.downloadUrl, std::optional<QString>(QStringLiteral("https://x.test/t.AppImage")));
    // The manual clock stands still unless moved, and a first attempt that succeeds needs no
    // pause, so the times can be compared exactly.
    QCOMPARE(checker.lastChecked(), clock.now());
    QCOMPARE(loading.count(), 2);
    QCOMPARE(m_apiHits.load(), 1);
    QCOMPARE(m_pageHits.load(), 0);
    // m_accept was written on a server thread, so reading it takes the same lock.
    std::lock_guard lock(m_mutex);
    QCOMPARE(m_accept, std::string("application/vnd.github.v3+json"));
}

void tst_UpdateChecker::pageFallback_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QByteArray>("apiBody");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<QString>("version");   // empty: the check fails
    QTest::addColumn<QString>("notesOrError");

    // A 403 with this message makes the checker turn to the web page. A plain 404 doesn't, as
    // threeAttemptsTwoSecondsApart() shows.
    const QByteArray rateLimit = R"({"message":"API rate limit exceeded for 1.2.3.4.","documentation_url":"x"})";
    // The script name holds 3.6.0 as a decoy; the version must come from the release, 2.0.1.
    const QByteArray tagPage = "<html><head><title>Release v2.0.1 · tavrin-player/tavrin · GitHub</title>"
                               "<script src=\"/assets/jquery-3.6.0.js\"></script></head><body>"
                               "<div class=\"markdown-body\"><h2>新功能</h2><p>歌词翻译 &amp; 更多改进</p></div></body></html>";
    // Holds two dotted numbers, 3.6.0 and 18.17.1, and neither is a release. The check has to fail
    // rather than offer one of them.
    const QByteArray stray = "<html><head><title>Releases · tavrin-player/tavrin</title>"
                             "<script src=\"/assets/jquery-3.6.0.js\"></script></head><body>Node 18.17.1</body></html>";
    // Tags are removed without putting anything in their place, so heading and paragraph run
    // together, and the &amp; stays as written.
    QTest::newRow("rate limit, tag address") << 403 << rateLimit << tagPage << true << "2.0.1"
                                             << "新功能歌词翻译 &amp; 更多改进";
    // No redirect here, so 3.1 can only come from the title. The single character of notes isn't
    // used; a stock sentence naming the version takes its place.
    QTest::newRow("rate limit, title only") << 403 << rateLimit
                                            << QByteArray("<title>Release v3.1 · x</title><div class=\"markdown-body\">短</div>")
                                            << false << "3.1" << "发现新版本 3.1，包含新功能和改进。";
    QTest::newRow("rate limit, stray numbers only") << 403 << rateLimit << stray << false << QString()
                                                    << "API请求过于频繁，请稍后重试";
    QTest::newRow("not JSON, page has release") << 502 << QByteArray("<html>Bad gateway</html>") << tagPage << true
                                                << "2.0.1" << "新功能歌词翻译 &amp; 更多改进";
    QTest::newRow("not JSON, page fails") << 502 << QByteArray("<html>Bad gateway</html>") << stray << false
                                          << QString() << "解析失败: ";
    // The bytes FF FE are not valid UTF-8. The page is refused as a whole although its title has a
    // version, and the error reported is still the one for the API answer.
    QTest::newRow("page not UTF-8") << 403 << rateLimit << QByteArray("<title>v4.0.0 \xff\xfe</title>") << false
                                    << QString() << "API请求过于频繁，请稍后重试";
}

void tst_UpdateChecker::pageFallback()
{
    QFETCH(int, apiStatus);
    QFETCH(QByteArray, apiBody);
    QFETCH(QByteArray, page);
    QFETCH(bool, redirect);
    QFETCH(QString, version);
    QFETCH(QString, notesOrError);
    setApi(apiStatus, apiBody);
    setPage(page, redirect);
    MemorySettingsStore settings;
    configure(settings);
    NetworkUrlSession session;
    ManualClock clock(QDateTime(QDate(2026, 5, 1), QTime(8, 30), Qt::UTC));
    UpdateChecker checker(&settings, &session, &clock);
    checker.checkForUpdates();
    finishCheck(checker, clock);
    if (version.isEmpty()) {
        QVERIFY(!checker.updateInfo());
        // Compares only the start, because the JSON row expects a prefix that further detail may
        // follow.
        QVERIFY2(checker.errorMessage().startsWith(notesOrError), qPrintable(checker.errorMessage()));
        // A page without a release counts as a failed attempt, so the API is asked again until
        // three tries are used up.
        QCOMPARE(m_apiHits.load(), 3);
        return;
    }
    QCOMPARE(checker.errorMessage(), QString());
    QVERIFY(checker.updateInfo());
    const UpdateChecker::UpdateInfo &info = *checker.updateInfo();
    QCOMPARE(info.version, version);
    QCOMPARE(info.tagName, u'v' + version);
    // These pages give no publishing time, so the time of the check, set on the clock above,
    // stands in for it.
    QCOMPARE(info.publishedAt, QStringLiteral("2026-05-01T08:30:00Z"));
    QCOMPARE(info.body, notesOrError);
    // Names the public host although the page came from the loopback server: the mapped address
    // must not leak into the record.
    QCOMPARE(info.downloadUrl,
             std::optional<QString>(QStringLiteral("https://github.com/tavrin-player/tavrin/releases/tag/v") + version));
}

void tst_UpdateChecker::threeAttemptsTwoSecondsApart()
{
    setApi(404, R"({"message":"Not Found","documentation_url":"https://docs.github.com"})");
    MemorySettingsStore settings;
    configure(settings);
    NetworkUrlSession session;
    ManualClock clock;
    UpdateChecker checker(&settings, &session, &clock);
    checker.checkForUpdates();
    // Covers the first two attempts, each of which leaves one retry waiting. The third has no
    // retry after it and is checked below the loop.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTRY_COMPARE_WITH_TIMEOUT(clock.pendingCount(), 1, 20000);   // attempt failed, retry waiting
        QCOMPARE(m_apiHits.load(), attempt);
        // One millisecond short of the delay the retry must still be waiting, and the next
        // millisecond must release it. Together the two steps pin the pause to exactly
        // kRetryDelay.
        clock.advance(UpdateChecker::kRetryDelay - 1ms);
        QCOMPARE(clock.pendingCount(), 1);                           // not yet
        clock.advance(1ms);
        QCOMPARE(clock.pendingCount(), 0);
        QVERIFY(checker.isLoading());
        // A failed attempt isn't reported while another is still to come.
        QCOMPARE(checker.errorMessage(), QString());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!checker.isLoading(), 20000);
    QCOMPARE(m_apiHits.load(), 3);
    // This error isn't about the rate limit, so the web page isn't asked.
    QCOMPARE(m_pageHits.load(), 0);
    QCOMPARE(checker.errorMessage(), QStringLiteral("GitHub API错误: Not Found"));
    // Nothing is left on the clock, so no fourth attempt will follow.
    QCOMPARE(clock.pendingCount(), 0);
}

void tst_UpdateChecker::timeOut()
{
    setApi(200, release());
    m_slow = true;
    MemorySettingsStore settings;
    configure(settings);
    NetworkUrlSession session;
    ManualClock clock;
    UpdateChecker checker(&settings, &session, &clock);
    // Far shorter than the 20 s for which the handler holds its answer, so each of the three
    // attempts runs out of time.
    checker.setRequestTimeout(300ms);
    checker.checkForUpdates();
    finishCheck(checker, clock);
    QCOMPARE(checker.errorMessage(), QStringLiteral("网络错误: 请求超时"));
    QCOMPARE(m_apiHits.load(), 3);
}

void tst_UpdateChecker::laterOutcomes()
{
    // A success clears an earlier error; a later failure keeps the earlier record.
    MemorySettingsStore settings;
    configure(settings);
    NetworkUrlSession session;
    ManualClock clock;
    UpdateChecker checker(&settings, &session, &clock);
    // An empty object is valid JSON without the required fields, and that is the error expected,
    // not one about status 500.
    setApi(500, "{}");
    checker.checkForUpdates();
    finishCheck(checker, clock);
    QCOMPARE(checker.errorMessage(), QStringLiteral("缺少必要字段"));
    setApi(200, release());
    checker.checkForUpdates();
    // Checked before the new answer can arrive: starting a check is enough to clear the old error.
    QCOMPARE(checker.errorMessage(), QString());
    finishCheck(checker, clock);
    QVERIFY(checker.updateInfo());
    setApi(404, R"({"message":"Not Found"})");
    checker.checkForUpdates();
    finishCheck(checker, clock);
    QCOMPARE(checker.errorMessage(), QStringLiteral("GitHub API错误: Not Found"));
    QCOMPARE(checker.updateInfo()->version, QStringLiteral("1.4.2"));
}

void tst_UpdateChecker::downloadAddress_data()
{
    // The columns hold JSON values rather than arrays and strings, so that a row can also pass
    // something of another type.
    QTest::addColumn<QJsonValue>("assets");
    QTest::addColumn<QJsonValue>("htmlUrl");
    QTest::addColumn<QString>("expected");   // empty: none
    const QString page = QStringLiteral("https://github.com/o/r/releases/tag/v1");
    QTest::newRow("Linux package after others")
        << QJsonValue(QJsonArray{asset("notes.txt", "https://d.test/n"), asset("app.dmg", "https://d.test/dmg"),
                                 asset("app.deb", "https://d.test/deb")})
        << QJsonValue(page) << "https://d.test/deb";
    // Both names are Linux packages, so the one that comes first in the array wins; no kind of
    // package is preferred.
    QTest::newRow("array order among Linux ones")
        << QJsonValue(QJsonArray{asset("a.tar.gz", "https://d.test/a"), asset("b.AppImage", "https://d.test/b")})
        << QJsonValue(page) << "https://d.test/a";
    // .DEB isn't matched, which leaves the release page as the address.
    QTest::newRow("suffix is case-sensitive") << QJsonValue(QJsonArray{asset("APP.DEB", "https://d.test/x")})
                                              << QJsonValue(page) << page;
    QTest::newRow("only phone and mac assets")
        << QJsonValue(QJsonArray{asset("a.dmg", "https://d.test/a"), asset("a.apk", "https://d.test/b")})
        << QJsonValue(page) << page;
    // A package without an address is passed over and the search goes on to the next one.
    QTest::newRow("package without address")
        << QJsonValue(QJsonArray{asset("a.deb"), asset("a.tar.xz", "https://d.test/xz")}) << QJsonValue(page)
        << "https://d.test/xz";
    QTest::newRow("plain http refused") << QJsonValue(QJsonArray{asset("a.deb", "http://d.test/a")})
                                        << QJsonValue(page) << page;
    // One element that isn't an object spoils the whole list: the good .deb before it isn't used
    // and the page is taken.
    QTest::newRow("element not an object") << QJsonValue(QJsonArray{asset("a.deb", "https://d.test/a"), 3})
                                           << QJsonValue(page) << page;
    // No asset to choose and a page that isn't https leave no address at all. The check itself
    // still succeeds.
    QTest::newRow("empty, page over http") << QJsonValue(QJsonArray{}) << QJsonValue(QStringLiteral("http://x.test/"))
                                           << QString();
    // A default QJsonValue is null, not undefined, so the test below does put both fields in the
    // answer, as JSON null.
    QTest::newRow("nothing") << QJsonValue() << QJsonValue() << QString();
}

void tst_UpdateChecker::downloadAddress()
{
    QFETCH(QJsonValue, assets);
    QFETCH(QJsonValue, htmlUrl);
    QFETCH(QString, expected);
    QJsonObject answer{{"tag_name", "v1"}, {"published_at", "2024-03-09T10:00:00Z"}};
    if (!assets.isUndefined())
        answer.insert(u"assets", assets);
    if (!htmlUrl.isUndefined())
        answer.insert(u"html_url", htmlUrl);
    MemorySettingsStore settings;
    configure(settings);
    FakeUrlSession session;
    FakeUrlSession::Canned canned;
    canned.body = QJsonDocument(answer).toJson();
    session.route(QStringLiteral("https://api.github.com/repos/tavrin-player/tavrin/releases/latest"), canned);
    ManualClock clock;
    UpdateChecker checker(&settings, &session, &clock);
    checker.checkForUpdates();
    QTRY_VERIFY(!checker.isLoading());
    QVERIFY(checker.updateInfo());
    QCOMPARE(checker.updateInfo()->downloadUrl, expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    // The answer has no notes, so a stock text fills the body.
    QCOMPARE(checker.updateInfo()->body, QStringLiteral("暂无更新日志"));
}

void tst_UpdateChecker::answerShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("noBody");
    QTest::addColumn<QString>("apiBase");
    QTest::addColumn<QString>("error");
    QTest::newRow("JSON array") << QByteArray("[1,2]") << false << QString() << "缺少必要字段";
    QTest::newRow("tag not text") << QByteArray(R"({"tag_name":1,"published_at":"x"})") << false << QString()
                                  << "缺少必要字段";
    // Differs from a body of zero length: noBody tells the fake session to deliver no data at all.
    QTest::newRow("no body") << QByteArray() << true << QString() << "无数据返回";
    // Replaces the base address in the settings. Anything but https is refused with an error of
    // its own.
    QTest::newRow("API base not https") << QByteArray() << false << "http://api.github.com" << "无效的API地址";
    // The two control characters are dropped, while the printable rest of the escape sequence,
    // [31m, stays.
    QTest::newRow("message cleaned") << QByteArray("{\"message\":\"bad\\u0007 \\u001b[31mthing\"}") << false << QString()
                                     << "GitHub API错误: bad [31mthing";
}

void tst_UpdateChecker::answerShapes()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, noBody);
    QFETCH(QString, apiBase);
    QFETCH(QString, error);
    MemorySettingsStore settings;
    configure(settings);
    if (!apiBase.isEmpty())
        settings.setString(QString(settingkeys::kUpdateApiBase.name), apiBase);
    FakeUrlSession session;
    FakeUrlSession::Canned canned;
    canned.body = body;
    canned.noBody = noBody;
    session.route(QStringLiteral("https://api.github.com/"), canned);
    ManualClock clock;
    UpdateChecker checker(&settings, &session, &clock);
    checker.checkForUpdates();
    finishCheck(checker, clock);
    QCOMPARE(checker.errorMessage(), error);
    // Holds for each request of all attempts. In contrast to the rows of pageFallback(), these
    // failures must not lead to the web page.
    for (const auto &r : session.requests())
        QCOMPARE(r.request.url.host(), QStringLiteral("api.github.com"));   // the web page is not read
}

void tst_UpdateChecker::unconfiguredAsksNothing_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("repository");
    QTest::newRow("nothing set") << QString() << QString();
    QTest::newRow("owner only") << QStringLiteral("someone") << QString();
    // An owner of spaces alone counts as not set.
    QTest::newRow("blank owner") << QStringLiteral("  ") << QStringLiteral("tavrin");
}

// Without a configured repository no address is asked and the check says why; a release that
// the server would offer must not appear as an update.
void tst_UpdateChecker::unconfiguredAsksNothing()
{
    QFETCH(QString, owner);
    QFETCH(QString, repository);
    setApi(200, release({}));
    MemorySettingsStore settings;
    // A null string leaves the key out of the store, so the rows tell a missing setting from a
    // blank one.
    if (!owner.isNull())
        settings.setString(QString(settingkeys::kUpdateOwner.name), owner);
    if (!repository.isNull())
        settings.setString(QString(settingkeys::kUpdateRepository.name), repository);
    FakeUrlSession session;
    ManualClock clock;
    UpdateChecker checker(&settings, &session, &clock);
    QVERIFY(!checker.isConfigured());
    checker.checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(!checker.isLoading(), 20000);
    QCOMPARE(checker.errorMessage(), QString::fromUtf8(UpdateChecker::kNotConfiguredMessage));
    QVERIFY(!checker.hasUpdateInfo());
    // The fake session records what it is asked, so an empty list shows that the check ended
    // before any request.
    QVERIFY(session.requests().isEmpty());
    QCOMPARE(m_apiHits.load(), 0);
}

QTEST_GUILESS_MAIN(tst_UpdateChecker)
#include "tst_updatechecker.moc"
