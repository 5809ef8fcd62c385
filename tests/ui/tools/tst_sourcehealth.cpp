/*
 * Drives a real SourceHealthCenterViewModel through check runs against scripted fakes and compares
 * what it publishes. init() builds fresh fakes, each test then fills in their answers, makeVm()
 * wires the view model to them and runCheck() starts the run. An answer can also be held back and
 * released later by the test, which is how the out-of-order, late and cancelled cases are made.
 * Real waiting is done by spinning the event loop until the run reports idle, while the run
 * deadline moves with the manual clock that a test advances by hand. The scoring and card text
 * tests skip the run and work on a bare item.
 */
#include "fakes/fakeurlsession.h"
#include "healthfakes.h"
#include "platform/dispatch/clock.h"
#include "sourcehealthcenterviewmodel.h"

#include <QSignalSpy>
#include <QtTest>

using Item = SourceHealthCenterViewModel::SourceHealthItem;

// Whole health runs over five fake adapters, a fake engine with two script sources and canned
// probe answers: what each source scores, the order and texts of the results, and how a run
// ends (all answered, second start ignored, deadline, cancel).
class tst_SourceHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and each data row, so no canned
    // answer, call count or recorded request carries over.
    void init();
    void cleanup();
    void wholeRun();
    void answersOutOfOrderKeepQualityOrder();
    void secondRunWhileRunningDoesNothing();
    void deadlineEndsRunWithWhatIsKnown();
    void cancelEndsRunAndLateAnswersChangeNothing();
    void publishesItemsThenTimeThenIdle();
    void answersFromAnotherThreadReachEngineOnMainThread();
    void noScriptsMeansNoBuiltInPassesResolution();
    void probeAddressTable_data();
    void probeAddressTable();
    void probeUsesTheStreamRules();
    void healthyFromThree_data();
    void healthyFromThree();
    void cardTexts();

private:
    std::unique_ptr<SourceHealthCenterViewModel> makeVm();
    Item itemById(const QString &id) const;
    bool waitIdle();

    QList<std::shared_ptr<FakeHealthAdapter>> m_adapters;
    std::unique_ptr<FakeHealthEngine> m_engine;
    std::unique_ptr<FakeUrlSession> m_session;
    std::unique_ptr<ManualClock> m_clock;
    // Declared last, so it is destroyed before the fakes, which it reaches through plain pointers.
    std::unique_ptr<SourceHealthCenterViewModel> m_vm;
};

namespace {

// The position ties these ids to kNames and to m_adapters: index 0 is kw in all three and index 4
// is mg. The tests pick adapters by that index, so a new id belongs at the end.
const QStringList kIds{QStringLiteral("kw"), QStringLiteral("kg"), QStringLiteral("tx"), QStringLiteral("wy"),
                       QStringLiteral("mg")};
const QStringList kNames{QStringLiteral("小蜗音乐"), QStringLiteral("小枸音乐"), QStringLiteral("小秋音乐"),
                         QStringLiteral("小芸音乐"), QStringLiteral("小蜜音乐")};
// Tests append a suffix to these two, such as /kw128.mp3, and still expect the canned reply, so
// they rely on the route matching by prefix.
const QString kOk = QStringLiteral("https://cdn.test/ok");
const QString kPage = QStringLiteral("https://cdn.test/page");
// Same order as kQualities: the label at an index is how the quality at that index is shown.
const QStringList kAllLabels{QStringLiteral("标准 128k"), QStringLiteral("高音质 320k"), QStringLiteral("无损 FLAC"),
                             QStringLiteral("Hi-Res FLAC 24bit")};
const QStringList kQualities{QStringLiteral("128k"), QStringLiteral("320k"), QStringLiteral("flac"),
                             QStringLiteral("flac24bit")};

// Gives exactly size bytes: a ten-byte ID3 header, then filler. For 2048 that is 10 + 2038. The
// size is expected to be at least 10.
QByteArray mp3Start(int size)
{
    // The length is passed because the header holds zero bytes, at which a plain C string would
    // end.
    QByteArray bytes("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
    bytes.append(QByteArray(size - bytes.size(), '\x11'));
    return bytes;
}

} // namespace

void tst_SourceHealth::init()
{
    m_adapters.clear();
    for (const QString &id : kIds)
        m_adapters << std::make_shared<FakeHealthAdapter>(id);
    m_engine = std::make_unique<FakeHealthEngine>();
    m_session = std::make_unique<FakeUrlSession>();
    // A partial reply of 2048 bytes, the amount the probe's range header asks for.
    m_session->route(kOk, FakeUrlSession::Canned{206, mp3Start(2048), {{"Content-Type", "audio/mpeg"}}});
    // The page is 3006 bytes long, more than the probe wants, so a short body cannot be the reason
    // its download check fails.
    m_session->route(kPage, FakeUrlSession::Canned{200, "<html>" + QByteArray(3000, 'x'), {{"Content-Type", "text/html"}}});
    m_clock = std::make_unique<ManualClock>();
}

void tst_SourceHealth::cleanup()
{
    // The view model has to go while the fakes still exist, because the next init() replaces them
    // one by one.
    m_vm.reset();
}

// Lends the current fakes to a new view model; ownership stays with the test class. Tests can
// still change the answers through the members afterwards, as the fakes are not copied here.
std::unique_ptr<SourceHealthCenterViewModel> tst_SourceHealth::makeVm()
{
    SourceHealthCenterViewModel::Dependencies deps;
    for (int i = 0; i < kIds.size(); ++i)
        deps.natives << SourceHealthCenterViewModel::NativeService{kIds.at(i), kNames.at(i), m_adapters.at(i).get()};
    deps.engine = m_engine.get();
    deps.session = m_session.get();
    deps.clock = m_clock.get();
    return std::make_unique<SourceHealthCenterViewModel>(deps);
}

// An id that was not published gives a default item with an empty message. A score of 0 would
// match such an item too, so the tests of failing sources compare the message as well.
Item tst_SourceHealth::itemById(const QString &id) const
{
    for (const Item &item : m_vm->items()) {
        if (item.id == id)
            return item;
    }
    return {};
}

// Returns false when the run is still going after ten seconds. Callers wrap it in QVERIFY
// themselves, since a QVERIFY in here would only leave this helper and not the test.
bool tst_SourceHealth::waitIdle()
{
    return QTest::qWaitFor([this] { return !m_vm->isTesting(); }, 10000);
}

void tst_SourceHealth::wholeRun()
{
    auto &kw = *m_adapters[0];
    auto &kg = *m_adapters[1];
    auto &tx = *m_adapters[2];
    auto &wy = *m_adapters[3];
    auto &mg = *m_adapters[4];
    // kw: four checks. 128k probes as audio, 320k answers a page, flac is empty, flac24 fails.
    kw.search = Answer<QList<Song>>::of(songsNamed(30, QStringLiteral("晴天")));
    kw.lyric = Answer<Lyric>::of(Lyric{QStringLiteral("[00:01.00]故事的小黄花"), std::nullopt, {}, {}});
    // Keys are the source id, a bar and the quality. An http(s) address is enough to count as
    // playable, but a download needs the probe to find audio. So 128k counts for both and 320k for
    // playing only.
    m_engine->urls.insert(QStringLiteral("kw|128k"), Answer<QString>::of(kOk + QStringLiteral("/kw128.mp3")));
    m_engine->urls.insert(QStringLiteral("kw|320k"), Answer<QString>::of(kPage + QStringLiteral("/kw320")));
    m_engine->urls.insert(QStringLiteral("kw|flac"), Answer<QString>::of(QString()));
    // kg: an empty search. tx: a failed one.
    kg.search = Answer<QList<Song>>::of({});
    tx.search = Answer<QList<Song>>::failure(QStringLiteral("网络错误: 连接被拒绝"));
    // wy: search and, after a failed adapter lyric, the scripts' lyric: two checks.
    wy.search = Answer<QList<Song>>::of(songsNamed(2, QStringLiteral("稻香")));
    // Script lyrics are keyed by the source alone. No address is set for wy, so resolving and
    // downloading fail, which leaves two checks.
    m_engine->lyrics.insert(QStringLiteral("wy"), Answer<QString>::of(QStringLiteral("[00:00.00]对这个世界")));
    // mg: search, a playable page address, an empty lyric with a translation: three checks.
    mg.search = Answer<QList<Song>>::of(songsNamed(1, QStringLiteral("夜曲")));
    mg.lyric = Answer<Lyric>::of(Lyric{QStringLiteral("  \n"), QStringLiteral("translation"), {}, {}});
    m_engine->urls.insert(QStringLiteral("mg|320k"), Answer<QString>::of(kPage + QStringLiteral("/mg")));
    // Scripts: "Alpha" passes everything; "测试源" has no search handler; two entries lack a text
    // id or name and are not tested.
    m_engine->sources = {QVariantMap{{"id", "alpha"}, {"name", "Alpha"}},
                         QVariantMap{{"id", "test"}, {"name", "测试源"}},
                         QVariantMap{{"id", 7}, {"name", "数字"}},
                         QVariantMap{{"id", "noname"}}};
    // The engine's tables use the script's own id, while the published item has "js-" in front of
    // it.
    m_engine->searches.insert(QStringLiteral("alpha"), Answer<QList<Song>>::of(songsNamed(3, QStringLiteral("Song"))));
    for (const QString &q : kQualities)
        m_engine->urls.insert(u"alpha|" + q, Answer<QString>::of(kOk + u"/alpha-" + q));
    m_engine->lyrics.insert(QStringLiteral("alpha"), Answer<QString>::of(QStringLiteral("[00:00.00]la")));

    m_vm = makeVm();
    // Connected before the start, so it sees the change to testing and the change back: the two
    // signals compared at the end.
    QSignalSpy testing(m_vm.get(), &SourceHealthCenterViewModel::isTestingChanged);
    m_vm->runCheck();
    // runCheck() returns with the run still open. The answers come in while the event loop spins
    // in waitIdle().
    QVERIFY(m_vm->isTesting());
    QCOMPARE(m_vm->contentState(), QStringLiteral("spinner"));
    QVERIFY(waitIdle());

    QStringList order;
    for (const Item &item : m_vm->items())
        order << item.name;
    // The names are in code point order, not pinyin: after the shared 小 come 枸 (67B8), 秋 (79CB), 芸
    // (82B8), 蜗 (8717) and 蜜 (871C). 测 (6D4B) sorts after 小 (5C0F), and Latin letters before both.
    // Seven names are the five built-in sources plus the two usable scripts.
    QCOMPARE(order, (QStringList{"Alpha", "小枸音乐", "小秋音乐", "小芸音乐", "小蜗音乐", "小蜜音乐", "测试源"}));

    const Item k = itemById(QStringLiteral("kw"));
    QCOMPARE(k.type, QStringLiteral("内置"));
    QCOMPARE(k.message, QStringLiteral("搜索30条"));
    QCOMPARE(k.songCount, 30);
    // Only the presence of a latency is checked, as its value depends on the run.
    QVERIFY(k.latencyMs.has_value());
    QCOMPARE(k.playableQualities, (QStringList{"标准 128k", "高音质 320k"}));
    QCOMPARE(k.downloadableQualities, QStringList{"标准 128k"});
    // One quality that works is enough to pass a check: kw downloads in one of four qualities and
    // still gets the full score.
    QCOMPARE(k.score(), 4);
    QVERIFY(k.healthy());

    const Item g = itemById(QStringLiteral("kg"));
    QCOMPARE(g.message, QStringLiteral("返回空结果"));
    QCOMPARE(g.songCount, 0);
    QCOMPARE(g.score(), 0);
    // An empty search leaves no song to resolve, so neither addresses nor a lyric may be asked
    // for. Joining the calls lets one search of the text cover the four qualities.
    QVERIFY(!m_engine->calls.join(u',').contains(u"url kg"));
    QCOMPARE(kg.lyricCalls, 0);

    const Item t = itemById(QStringLiteral("tx"));
    QCOMPARE(t.message, QStringLiteral("网络错误: 连接被拒绝"));
    QCOMPARE(t.score(), 0);
    // A failed search did answer, so it has a latency. A search that runs into the deadline has
    // none.
    QVERIFY(t.latencyMs.has_value());

    const Item w = itemById(QStringLiteral("wy"));
    QCOMPARE(w.message, QStringLiteral("搜索2条"));
    QVERIFY(w.searchOK && !w.resolveOK && !w.downloadOK && w.lyricOK);
    QCOMPARE(w.score(), 2);
    QVERIFY(!w.healthy());
    QVERIFY(m_engine->calls.contains(QStringLiteral("lyric wy")));

    const Item m = itemById(QStringLiteral("mg"));
    // The blank lyric passes because of its translation. Search, address and lyric make 3, which
    // is healthy even though nothing can be downloaded.
    QVERIFY(m.searchOK && m.resolveOK && !m.downloadOK && m.lyricOK);
    QCOMPARE(m.score(), 3);
    QVERIFY(m.healthy());
    // A fetched lyric never falls back to the scripts.
    QVERIFY(!m_engine->calls.contains(QStringLiteral("lyric mg")));

    const Item a = itemById(QStringLiteral("js-alpha"));
    QCOMPARE(a.type, QStringLiteral("JS"));
    QCOMPARE(a.message, QStringLiteral("搜索3条"));
    QCOMPARE(a.playableQualities, kAllLabels);
    QCOMPARE(a.downloadableQualities, kAllLabels);
    QCOMPARE(a.score(), 4);

    const Item s = itemById(QStringLiteral("js-test"));
    // The missing search handler reaches the card as the script's message and stops the source at
    // 0.
    QCOMPARE(s.message, QStringLiteral("未找到请求处理器"));
    QCOMPARE(s.score(), 0);

    // The song description the scripts got for kw: exactly five text entries.
    QJsonObject kwInfo;
    // Keeps the last description recorded for kw.
    for (const QJsonObject &info : std::as_const(m_engine->musicInfos)) {
        if (info.value(u"source").toString() == u"kw")
            kwInfo = info;
    }
    // The id is that of the first of the 30 songs found. Whole objects are compared, so an
    // additional key fails the test just as a missing one does.
    QCOMPARE(kwInfo, (QJsonObject{{"id", "晴天-id-1"}, {"songmid", "晴天-id-1"}, {"name", "晴天 1"},
                                  {"singer", "周杰伦"}, {"source", "kw"}}));
    // Every search used the same keyword and page 1.
    QCOMPARE(kw.searchKeywords, QStringList{QStringLiteral("周杰伦#1")});
    // Only http(s) addresses were probed, each with the range of the first 2048 bytes.
    for (const auto &r : m_session->requests()) {
        QVERIFY(r.request.url.scheme().startsWith(u"http"));
        QCOMPARE(r.request.header("Range"), QByteArray("bytes=0-2047"));
    }
    QVERIFY(m_vm->lastCheckedAt().has_value());
    QCOMPARE(m_vm->contentState(), QStringLiteral("list"));
    QCOMPARE(testing.count(), 2);
}

void tst_SourceHealth::answersOutOfOrderKeepQualityOrder()
{
    // Empty searches finish the five built-in sources early, so the script alone decides how the
    // run goes on.
    for (auto &a : m_adapters)
        a->search = Answer<QList<Song>>::of({});
    m_engine->sources = {QVariantMap{{"id", "alpha"}, {"name", "Alpha"}}};
    m_engine->searches.insert(QStringLiteral("alpha"), Answer<QList<Song>>::of(songsNamed(1, QStringLiteral("S"))));
    for (const QString &q : kQualities)
        m_engine->urls.insert(u"alpha|" + q, Answer<QString>::hold());
    m_engine->lyrics.insert(QStringLiteral("alpha"), Answer<QString>::of(QStringLiteral("x")));
    m_vm = makeVm();
    m_vm->runCheck();
    // Four held requests with none answered show that the qualities are asked side by side, not
    // one after the other.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->heldUrls.size(), 4, 10000);
    // Answered highest first; the lyric waits for all four.
    for (int i = 3; i >= 0; --i) {
        // Checked before each answer, so the last pass proves that three answers of four are still
        // not enough for the lyric to start.
        QVERIFY(!m_engine->calls.contains(QStringLiteral("lyric alpha")));
        m_engine->answerHeldUrl(u"alpha|" + kQualities.at(i), kOk + u"/q" + QString::number(i));
    }
    QVERIFY(waitIdle());
    const Item a = itemById(QStringLiteral("js-alpha"));
    // The answers came from flac24bit down to 128k, yet the labels have to stand from 128k up.
    QCOMPARE(a.playableQualities, kAllLabels);
    QCOMPARE(a.downloadableQualities, kAllLabels);
    QCOMPARE(a.score(), 4);
}

void tst_SourceHealth::secondRunWhileRunningDoesNothing()
{
    // kw never answers; the others answer empty.
    for (int i = 1; i < m_adapters.size(); ++i)
        m_adapters[i]->search = Answer<QList<Song>>::of({});
    m_vm = makeVm();
    m_vm->runCheck();
    // Makes sure the searches have gone out, so that the second start meets a run in progress.
    QTRY_COMPARE_WITH_TIMEOUT(m_adapters[4]->searchCalls, 1, 10000);
    // Both spies are made in mid-run and start from zero, so one signal from the second start
    // would show.
    QSignalSpy items(m_vm.get(), &SourceHealthCenterViewModel::itemsChanged);
    QSignalSpy testing(m_vm.get(), &SourceHealthCenterViewModel::isTestingChanged);
    m_vm->runCheck();
    // Showing the screen is the other way to ask for a run and has to be ignored too.
    m_vm->appeared();
    // Gives a wrongly queued start the chance to happen before the counts are compared.
    QCoreApplication::processEvents();
    for (auto &a : m_adapters)
        QCOMPARE(a->searchCalls, 1);
    // No items are published while kw is open, even though the other four have their answers
    // ready.
    QCOMPARE(items.count(), 0);
    QCOMPARE(testing.count(), 0);
    QVERIFY(m_vm->isTesting());
    QCOMPARE(m_vm->checkButtonText(), QStringLiteral("检测中..."));
    QCOMPARE(m_vm->lastCheckedText(), QStringLiteral("最近检测：还未检测"));
    // Its answer ends the run.
    m_adapters[0]->answerHeldSearch({});
    QVERIFY(waitIdle());
    QCOMPARE(m_vm->items().size(), 5);
    QCOMPARE(m_vm->checkButtonText(), QStringLiteral("立即检测"));
}

void tst_SourceHealth::deadlineEndsRunWithWhatIsKnown()
{
    // kw never answers its search; wy's addresses never come; the rest answer empty.
    for (int i = 1; i < m_adapters.size(); ++i)
        m_adapters[i]->search = Answer<QList<Song>>::of({});
    // Replaces the empty answer that the loop above gave to wy.
    m_adapters[3]->search = Answer<QList<Song>>::of(songsNamed(4, QStringLiteral("稻香")));
    for (const QString &q : kQualities)
        m_engine->urls.insert(u"wy|" + q, Answer<QString>::hold());
    m_vm = makeVm();
    // These are seconds of the manual clock, so the test does not really wait for them.
    m_vm->setRunDeadline(std::chrono::seconds(30));
    m_vm->runCheck();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->heldUrls.size(), 4, 10000);
    // One address arrives and probes fine before the deadline.
    m_engine->answerHeldUrl(QStringLiteral("wy|320k"), kOk + QStringLiteral("/wy"));
    // The probe has to be sent, finished and handled before the clock moves. Otherwise the
    // deadline could come first and wy would lose the quality it is expected to keep.
    QTRY_COMPARE_WITH_TIMEOUT(m_session->requests().size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_session->requests().first().finished, 10000);
    QCoreApplication::processEvents();
    // 29 seconds leave the run open and one more reaches the limit of 30 exactly. The run ends
    // inside advance(), as isTesting() is read without spinning the event loop.
    m_clock->advance(std::chrono::seconds(29));
    QVERIFY(m_vm->isTesting());
    m_clock->advance(std::chrono::seconds(1));
    QVERIFY(!m_vm->isTesting());

    const Item k = itemById(QStringLiteral("kw"));
    QCOMPARE(k.message, QStringLiteral("检测超时"));
    // The search never answered, so there is no time to show.
    QVERIFY(!k.latencyMs.has_value());
    QCOMPARE(k.score(), 0);
    const Item w = itemById(QStringLiteral("wy"));
    // A source whose search was answered keeps its song count and gets the timeout added to the
    // text.
    QCOMPARE(w.message, QStringLiteral("搜索4条，部分检测超时"));
    QCOMPARE(w.playableQualities, QStringList{"高音质 320k"});
    QCOMPARE(w.downloadableQualities, QStringList{"高音质 320k"});
    QVERIFY(!w.lyricOK);
    // Search, address and download count. The lyric waits for all four addresses and three are
    // still held, so it was not reached.
    QCOMPARE(w.score(), 3);
    QCOMPARE(itemById(QStringLiteral("kg")).message, QStringLiteral("返回空结果"));
    // No timer may stay behind on the clock once the run is over.
    QCOMPARE(m_clock->pendingCount(), 0);

    // A late answer belongs to no run.
    const auto before = m_vm->items().size();
    m_adapters[0]->answerHeldSearch(songsNamed(2, QStringLiteral("x")));
    // The late address must not be probed either, so the request count below stays at 1.
    m_engine->answerHeldUrl(QStringLiteral("wy|128k"), kOk + QStringLiteral("/late"));
    QCoreApplication::processEvents();
    QCOMPARE(m_vm->items().size(), before);
    QCOMPARE(itemById(QStringLiteral("kw")).message, QStringLiteral("检测超时"));
    QCOMPARE(m_session->requests().size(), 1);
}

void tst_SourceHealth::cancelEndsRunAndLateAnswersChangeNothing()
{
    m_vm = makeVm();
    m_vm->runCheck();
    // No search answer was set, so all five sources are held when the run is cancelled.
    QTRY_COMPARE_WITH_TIMEOUT(m_adapters[4]->searchCalls, 1, 10000);
    m_vm->cancel();
    QVERIFY(!m_vm->isTesting());
    QCOMPARE(m_vm->items().size(), 5);
    // Every source gets an item even though none has answered, so the list is not left empty after
    // a cancel.
    for (const Item &item : m_vm->items())
        QCOMPARE(item.message, QStringLiteral("检测已取消"));
    // A cancelled run counts as a check and sets the time as well.
    QVERIFY(m_vm->lastCheckedAt().has_value());
    m_adapters[0]->answerHeldSearch(songsNamed(2, QStringLiteral("x")));
    QCoreApplication::processEvents();
    QCOMPARE(itemById(QStringLiteral("kw")).message, QStringLiteral("检测已取消"));
    // The late search result must not go on to ask for addresses.
    QVERIFY(!m_engine->calls.join(u',').contains(u"url kw"));
    // A new run can start.
    m_vm->runCheck();
    QVERIFY(m_vm->isTesting());
    // A start clears the old items. This run is left open, and cleanup() destroys the view model
    // in the middle of it.
    QVERIFY(m_vm->items().isEmpty());
}

void tst_SourceHealth::publishesItemsThenTimeThenIdle()
{
    for (auto &a : m_adapters)
        a->search = Answer<QList<Song>>::of({});
    m_vm = makeVm();
    m_vm->runCheck();
    // The listeners are connected after the start, so they miss its signals and "idle" can only
    // mean the end.
    QStringList order;
    connect(m_vm.get(), &SourceHealthCenterViewModel::itemsChanged, this, [&] { order << QStringLiteral("items"); });
    connect(m_vm.get(), &SourceHealthCenterViewModel::lastCheckedAtChanged, this, [&] { order << QStringLiteral("time"); });
    connect(m_vm.get(), &SourceHealthCenterViewModel::isTestingChanged, this, [&] { order << QStringLiteral("idle"); });
    QVERIFY(waitIdle());
    // Idle comes last, so code that reacts to the end of a run already finds the new items and
    // time.
    QCOMPARE(order, (QStringList{"items", "time", "idle"}));
    // The clock was not advanced, so its current time is still the time of the check.
    QCOMPARE(m_vm->lastCheckedText(), QStringLiteral("最近检测：")
                                          + m_clock->now().toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss")));
}

void tst_SourceHealth::answersFromAnotherThreadReachEngineOnMainThread()
{
    for (auto &a : m_adapters) {
        a->search = Answer<QList<Song>>::of(songsNamed(1, QStringLiteral("S")));
        // The failed lyric sends every source on to the scripts, so that path is crossed from the
        // other thread too.
        a->lyric = Answer<Lyric>::failure(QStringLiteral("无"));
        a->answerOffMainThread = true;
    }
    m_vm = makeVm();
    m_vm->runCheck();
    QVERIFY(waitIdle());
    QCOMPARE(m_vm->items().size(), 5);
    // Four addresses and one script lyric per source, all asked on the main thread.
    QCOMPARE(m_engine->calls.size(), 25);
    QVERIFY(m_engine->allOnMainThread);
}

void tst_SourceHealth::noScriptsMeansNoBuiltInPassesResolution()
{
    for (auto &a : m_adapters) {
        a->search = Answer<QList<Song>>::of(songsNamed(5, QStringLiteral("S")));
        // The text says that lyrics are not supported yet, but it is not blank, so the lyric check
        // passes.
        a->lyric = Answer<Lyric>::of(Lyric{QStringLiteral("[00:00.00] 咪咕歌词暂不支持"), std::nullopt, {}, {}});
    }
    m_vm = makeVm();
    m_vm->runCheck();
    QVERIFY(waitIdle());
    QStringList order;
    for (const Item &item : m_vm->items()) {
        order << item.name;
        QVERIFY(!item.resolveOK && !item.downloadOK);
        // Search and lyric give 2, one short of healthy.
        QCOMPARE(item.score(), 2);
        QVERIFY(!item.healthy());
    }
    QCOMPARE(order, (QStringList{"小枸音乐", "小秋音乐", "小芸音乐", "小蜗音乐", "小蜜音乐"}));
}

void tst_SourceHealth::probeAddressTable_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("playable");
    QTest::addColumn<bool>("downloadable");
    // The number of probes sent. A 0 shows that the address was turned down before any network
    // use.
    QTest::addColumn<int>("requests");
    QTest::newRow("audio") << kOk + QStringLiteral("/a.mp3") << true << true << 1;
    // Playable looks at the address and downloadable at the reply, so a page passes the first and
    // fails the second.
    QTest::newRow("html page") << kPage << true << false << 1;
    QTest::newRow("empty") << QString() << false << false << 0;
    QTest::newRow("blank") << QStringLiteral("   ") << false << false << 0;
    QTest::newRow("ftp is not playable, never probed") << QStringLiteral("ftp://cdn.test/a.mp3") << false << false << 0;
    QTest::newRow("a file not of ours is not playable, never probed") << QStringLiteral("file:///etc/passwd") << false << false << 0;
}

void tst_SourceHealth::probeAddressTable()
{
    QFETCH(QString, address);
    QFETCH(bool, playable);
    QFETCH(bool, downloadable);
    QFETCH(int, requests);
    for (auto &a : m_adapters)
        a->search = Answer<QList<Song>>::of({});
    m_engine->sources = {QVariantMap{{"id", "alpha"}, {"name", "Alpha"}}};
    m_engine->searches.insert(QStringLiteral("alpha"), Answer<QList<Song>>::of(songsNamed(1, QStringLiteral("S"))));
    // The other three qualities have no address, so the row's address alone decides both results.
    m_engine->urls.insert(QStringLiteral("alpha|128k"), Answer<QString>::of(address));
    m_vm = makeVm();
    m_vm->runCheck();
    QVERIFY(waitIdle());
    const Item a = itemById(QStringLiteral("js-alpha"));
    QCOMPARE(a.resolveOK, playable);
    QCOMPARE(a.downloadOK, downloadable);
    // size() is not an int, and QCOMPARE wants the same type on both sides.
    QCOMPARE(int(m_session->requests().size()), requests);
}

// The probe asks for the address the player would open, with the player's request headers.
void tst_SourceHealth::probeUsesTheStreamRules()
{
    for (auto &a : m_adapters)
        a->search = Answer<QList<Song>>::of({});
    m_engine->sources = {QVariantMap{{"id", "alpha"}, {"name", "Alpha"}}};
    m_engine->searches.insert(QStringLiteral("alpha"), Answer<QList<Song>>::of(songsNamed(1, QStringLiteral("S"))));
    // Picked so that the rewrite shows: https has to become http, and x$1 has to become x=1.
    m_engine->urls.insert(QStringLiteral("alpha|128k"), Answer<QString>::of(QStringLiteral("https://er.sycdn.kuwo.cn/a.mp3?x$1")));
    m_vm = makeVm();
    m_vm->runCheck();
    QVERIFY(waitIdle());
    QCOMPARE(int(m_session->requests().size()), 1);
    const UrlRequest request = m_session->requests().first().request;
    QCOMPARE(request.url.toString(QUrl::FullyEncoded), QStringLiteral("http://er.sycdn.kuwo.cn/a.mp3?x=1"));
    QCOMPARE(request.header("Referer"), QByteArray("https://www.kuwo.cn/"));
    // Only its presence matters here, not the exact text.
    QVERIFY(!request.header("User-Agent").isEmpty());
}

void tst_SourceHealth::healthyFromThree_data()
{
    // How many of the four checks pass. 2 and 3 are the rows on either side of the limit.
    QTest::addColumn<int>("checks");
    QTest::addColumn<bool>("healthy");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("2") << 2 << false;
    QTest::newRow("3") << 3 << true;
    QTest::newRow("4") << 4 << true;
}

void tst_SourceHealth::healthyFromThree()
{
    QFETCH(int, checks);
    QFETCH(bool, healthy);
    Item item;
    // The checks switch on in a fixed order: 3 sets search, resolve and download and leaves the
    // lyric off. wholeRun() has a healthy source with a different three, so the number counts and
    // not which ones pass.
    item.searchOK = checks > 0;
    item.resolveOK = checks > 1;
    item.downloadOK = checks > 2;
    item.lyricOK = checks > 3;
    QCOMPARE(item.score(), checks);
    QCOMPARE(item.healthy(), healthy);
    // The card has to agree with the item, with a text such as "3/4".
    const auto row = SourceHealthCenterViewModel::rowFor(item);
    QCOMPARE(row.healthy, healthy);
    QCOMPARE(row.scoreText, QString::number(checks) + u"/4");
}

void tst_SourceHealth::cardTexts()
{
    Item item;
    item.songCount = 30;
    auto row = SourceHealthCenterViewModel::rowFor(item);
    // No latency shows as a dash, while a measured 0 shows as "0ms" further down. The two must not
    // be mixed up.
    QCOMPARE(row.latencyText, QStringLiteral("--"));
    QCOMPARE(row.songCountText, QStringLiteral("30条"));
    QCOMPARE(row.playableText, QStringLiteral("无"));
    QVERIFY(row.playableEmpty);
    item.latencyMs = 0;
    item.playableQualities = {QStringLiteral("标准 128k"), QStringLiteral("高音质 320k"), QStringLiteral("无损 FLAC")};
    row = SourceHealthCenterViewModel::rowFor(item);
    QCOMPARE(row.latencyText, QStringLiteral("0ms"));
    // The labels are joined in the order they have in the item.
    QCOMPARE(row.playableText, QStringLiteral("标准 128k / 高音质 320k / 无损 FLAC"));
    QVERIFY(!row.playableEmpty);
}

// No window is opened, so a core application is enough. The .moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_SourceHealth)
#include "tst_sourcehealth.moc"
