/*
 * Runs the search view model against a fixture of adapters, script sources and a hand-moved clock,
 * then checks its lists, its flags and the calls the adapters recorded. A test first fills in the
 * pages the adapters answer with and, where needed, puts a player or favourites into the fixture,
 * then builds the view model from the fixture's dependencies. It picks source, mode and text,
 * starts the search and waits for the searching flag to fall. Tests about order or lateness hold
 * the answers back, release them one by one and drain the main queue before each check, because
 * answers reach the view model through the event loop.
 */
#include "searchfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Joins each song into one "name/artist" string, so a single list comparison checks content, order
// and count together. Nothing is trimmed, so an artist with a trailing space stays distinct in the
// expected text.
QStringList names(const QList<Song> &songs)
{
    QStringList out;
    for (const Song &s : songs)
        out.append(s.name + QLatin1Char('/') + s.artist);
    return out;
}

// The index goes into both the title and the platform id: prefix 甲 with count 2 gives 甲0 and 甲1 by
// one artist. The titles differ, so a merge that compares name and artist drops none of them. A
// count of 0 gives an empty page, which is still a successful answer.
QList<Song> page(const QString &prefix, int count, MusicSource source = MusicSource::kuwo)
{
    QList<Song> songs;
    for (int i = 0; i < count; ++i)
        songs.append(makeSong(prefix + QString::number(i), QStringLiteral("歌手"), prefix + QString::number(i), source));
    return songs;
}

// The same songs again, as a new answer carries them: fresh identities, same platform ids.
QList<Song> reissued(QList<Song> songs)
{
    // The list came in by value, so writing new ids detaches this copy and the caller's first page
    // keeps its own identities.
    for (Song &s : songs)
        s.id = QUuid::createUuid();
    return songs;
}

} // namespace

// The class has no members and no init or cleanup slot: each test builds its own fixture, so tests
// share nothing through it and can run alone. A slot ending in _data runs before the slot of the
// same name and supplies its rows.
class tst_SearchViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whitespaceOnlySearchDoesNothing();
    void searchSetsFlagsAndHistory();
    void pagingStops_data();
    void pagingStops();
    void allSourceMergeInArrivalOrder();
    void allSourcePlaylistsLeaveScriptsOut();
    void scriptSourceInPlaylistModeIsEmpty();
    void everySourceFailingGivesEmptyList();
    void allSourceDeadlineShowsWhatCameIn();
    void allSourceRowsAppearOnEachAnswer_data();
    void allSourceRowsAppearOnEachAnswer();
    void staleAnswerIsDropped();
    void sourcesListScriptsAfterBuiltIns();
    void unknownSourceEndsSearch();
    void sharedLinkOpensOnePlaylist_data();
    void sharedLinkOpensOnePlaylist();
    void linkInSongModeIsAKeyword();
    void contentFollowsState();
    void songTapQueuesAllAndOpensPlayer();
    void heartTogglesDefaultFavourites();
    void heartFromElsewhereMarksTheRow();
    void rowsMarkNowPlaying();
};

void tst_SearchViewModel::whitespaceOnlySearchDoesNothing()
{
    SearchFixture f;
    SearchViewModel vm(f.deps(), nullptr);
    QSignalSpy searching(&vm, &SearchViewModel::isSearchingChanged);
    QSignalSpy history(&vm, &SearchViewModel::searchHistoryChanged);
    // Mixes a tab, a line break and the full-width space U+3000 with plain spaces. All of them
    // count as leading space and are dropped by the setter, so the search below starts from an
    // empty text.
    vm.setSearchText(QStringLiteral(" \t\u3000\n "));
    QCOMPARE(vm.searchText(), QString());
    vm.performSearch();
    QCOMPARE(searching.count(), 0);
    QCOMPARE(history.count(), 0);
    QVERIFY(f.history.getHistory().isEmpty());
    // The adapters are checked apart from the signals, since a request could go out without
    // changing either the flag or the history.
    for (auto &a : f.adapters)
        QVERIFY(a->calls.isEmpty());
}

void tst_SearchViewModel::searchSetsFlagsAndHistory()
{
    SearchFixture f;
    f.adapter("kw").songPages.insert(1, page(QStringLiteral("晴天"), 3));
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSelectedSourceId(QStringLiteral("kw"));
    // Two spaces on each side tell three forms of the text apart: the field drops the leading
    // pair, the history drops both pairs, and the adapter receives the field's form with the
    // trailing pair.
    vm.setSearchText(QStringLiteral("  周杰伦 晴天  "));
    QCOMPARE(vm.searchText(), QStringLiteral("周杰伦 晴天  "));   // leading space dropped as typed
    vm.performSearch();
    // Both flags are already set when performSearch returns, before the event loop has run and so
    // before any answer could be handled.
    QVERIFY(vm.isSearching());
    QVERIFY(vm.canLoadMore());
    QCOMPARE(vm.searchHistory(), QStringList{QStringLiteral("周杰伦 晴天")});
    // The wait ends as soon as the condition holds; the 30 seconds only bound a run that would
    // otherwise hang.
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    QCOMPARE(vm.searchResults().size(), 3);
    // Three rows leave paging open. A short page is no sign of the end; the paging test below
    // shows what is: an empty page, a failed one or one with nothing new.
    QVERIFY(vm.canLoadMore());
    // The sources get the text as typed; only the history is trimmed.
    QCOMPARE(f.adapter("kw").calls, QStringList{QStringLiteral("songs|周杰伦 晴天  |1")});
}

void tst_SearchViewModel::pagingStops_data()
{
    QTest::addColumn<bool>("playlists");
    QTest::addColumn<int>("failPage");      // 0: none fails
    QTest::addColumn<bool>("emptySecond");
    QTest::addColumn<bool>("repeatSecond"); // page 2 repeats page 1 with fresh identities
    QTest::addColumn<int>("expectedCount");

    QTest::newRow("songs: empty page") << false << 0 << true << false << 30;
    // With page 1 failing there are no rows and no second request, so the expected count is 0 and
    // one call is recorded.
    QTest::newRow("songs: failed first page") << false << 1 << false << false << 0;
    // A failure on page 2 stops paging but keeps the 30 rows of page 1.
    QTest::newRow("songs: failed later page") << false << 2 << false << false << 30;
    // Page 2 holds 30 songs with new identities. Were they compared by identity, the list would
    // grow to 60; the expected 30 demands that they are recognised as repeats.
    QTest::newRow("songs: nothing new") << false << 0 << false << true << 30;
    QTest::newRow("playlists: empty page") << true << 0 << true << false << 30;
    QTest::newRow("playlists: failed first page") << true << 1 << false << false << 0;
    QTest::newRow("playlists: nothing new") << true << 0 << false << true << 30;
}

// One body serves both modes: the adapter gets song pages and playlist pages alike, and the mode
// decides which of them is asked for and which list is counted.
void tst_SearchViewModel::pagingStops()
{
    QFETCH(bool, playlists);
    QFETCH(int, failPage);
    QFETCH(bool, emptySecond);
    QFETCH(bool, repeatSecond);
    QFETCH(int, expectedCount);

    SearchFixture f;
    ThreadedAdapter &kg = f.adapter("kg");
    const QList<Song> first = page(QStringLiteral("歌"), 30, MusicSource::kugou);
    QList<Playlist> firstLists;
    for (int i = 0; i < 30; ++i)
        firstLists.append(makePlaylist(QStringLiteral("歌单%1").arg(i), QStringLiteral("作者"), QString::number(i),
                                       MusicSource::kugou));
    // A failure is set up by leaving the page out: the adapter answers a page number it has no
    // entry for with an error. An inserted empty list, by contrast, is a success without rows.
    if (failPage != 1) {
        kg.songPages.insert(1, first);
        kg.playlistPages.insert(1, firstLists);
    }
    if (failPage != 2) {
        if (emptySecond) {
            kg.songPages.insert(2, QList<Song>());
            kg.playlistPages.insert(2, QList<Playlist>());
        } else if (repeatSecond) {
            kg.songPages.insert(2, reissued(first));
            QList<Playlist> again = firstLists;
            for (Playlist &p : again)
                p.id = QUuid::createUuid();
            kg.playlistPages.insert(2, again);
        }
    }
    // Bait for the song rows: if paging went on past page 2, five more songs would make 35 rows
    // instead of 30, and the call count would be 3.
    kg.songPages.insert(3, page(QStringLiteral("不该"), 5, MusicSource::kugou));

    SearchViewModel vm(f.deps(), nullptr);
    // The testers stay attached for the whole test and check each model's structure whenever it
    // signals a change, so a wrong row range on append is caught here even if the final count is
    // right.
    QAbstractItemModelTester songTester(vm.songs());
    QAbstractItemModelTester listTester(vm.playlists());
    vm.setSelectedSourceId(QStringLiteral("kg"));
    if (playlists)
        vm.setSearchMode(SearchViewModel::SearchMode::Playlists);
    vm.setSearchText(QStringLiteral("歌"));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    // A failed first page must close paging by itself, so loadMore is not tried in this branch but
    // only in the common call further down.
    if (failPage == 1) {
        QVERIFY(!vm.canLoadMore());
    } else {
        QVERIFY(vm.canLoadMore());
        vm.loadMore();
        // The flag rises inside loadMore, before the request is answered. That is what makes the
        // second call below a call during loading, and the check after the last loadMore
        // meaningful without a wait.
        QVERIFY(vm.isLoadingMore());
        vm.loadMore();   // ignored while a page loads
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoadingMore(), 30000);
        QVERIFY(!vm.canLoadMore());
    }
    vm.loadMore();   // ignored once paging stopped
    QVERIFY(!vm.isLoadingMore());
    QCOMPARE(playlists ? vm.playlistResults().size() : vm.searchResults().size(), expectedCount);
    // The proof that the extra loadMore calls were ignored: one call for page 1 and one for page
    // 2, however often loadMore ran, or a single call when page 1 failed.
    const int requested = int(kg.calls.size());
    QCOMPARE(requested, failPage == 1 ? 1 : 2);
}

void tst_SearchViewModel::allSourceMergeInArrivalOrder()
{
    SearchFixture f;
    // Holds back every adapter's answer until its release, so the test and not the thread
    // scheduler decides the order of arrival.
    f.holdAll();
    // The answers overlap on purpose. Hello by Adele returns from kw in other capitals, 晴天 comes
    // from both tx and mg, and 稻香 comes from kw twice, once with a space after the artist, and
    // again from the script.
    f.adapter("tx").songPages.insert(1, QList<Song>{makeSong(QStringLiteral("Hello"), QStringLiteral("Adele"), QStringLiteral("t1"), MusicSource::qq),
                                                    makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("t2"), MusicSource::qq)});
    f.adapter("kw").songPages.insert(1, QList<Song>{makeSong(QStringLiteral("HELLO"), QStringLiteral("adele"), QStringLiteral("k1")),
                                                    makeSong(QStringLiteral("稻香"), QStringLiteral("周杰伦"), QStringLiteral("k2")),
                                                    makeSong(QStringLiteral("稻香"), QStringLiteral("周杰伦 "), QStringLiteral("k3"))});
    f.adapter("mg").songPages.insert(1, QList<Song>{makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("m1"), MusicSource::migu),
                                                    makeSong(QStringLiteral("七里香"), QStringLiteral("周杰伦"), QStringLiteral("m2"), MusicSource::migu)});
    f.scripts.sources = {QVariantMap{{QStringLiteral("id"), QStringLiteral("zz")}, {QStringLiteral("name"), QStringLiteral("脚本")}}};
    // Script searches are queued as callbacks in heldSearches instead of being answered, as the
    // adapters' answers are held.
    f.scripts.holdSearches = true;
    f.scripts.searchAnswers.insert(QStringLiteral("zz"), QList<Song>{makeSong(QStringLiteral("稻香"), QStringLiteral("周杰伦"), QStringLiteral("s1"), MusicSource::kuwo, QStringLiteral("zz")),
                                                                    makeSong(QStringLiteral("夜曲"), QStringLiteral("周杰伦"), QStringLiteral("s2"), MusicSource::kuwo, QStringLiteral("zz"))});

    SearchViewModel vm(f.deps(), nullptr);
    // No source has been selected, so the checks below also show that a new view model searches
    // all sources by default.
    vm.setSearchText(QStringLiteral("周杰伦"));
    vm.performSearch();
    // Every source is asked at once, the script source too.
    for (const char *code : {"ov", "kw", "kg", "tx", "wy", "mg"})
        QCOMPARE(f.adapter(code).heldCount(), 1);
    QCOMPARE(f.scripts.searches, QStringList{QStringLiteral("zz|周杰伦")});

    // Answers arrive in another order than asked: mg, tx, kw, the script, then the failures.
    f.adapter("mg").release();
    f.adapter("tx").release();
    f.adapter("kw").release();
    // Takes the waiting callback out of the queue and runs it in one step, which delivers the
    // script's answer.
    f.scripts.heldSearches.takeFirst()();
    for (const char *code : {"ov", "kg", "wy"})
        f.adapter(code).release();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    // Nine songs come in and six stay. mg gives 晴天 and 七里香; tx adds Hello but not 晴天; kw adds both
    // forms of 稻香 but not HELLO, as case is ignored; the script adds only 夜曲. The space after the
    // artist is not ignored, so the two 稻香 rows stand side by side.
    QCOMPARE(names(vm.searchResults()),
             (QStringList{QStringLiteral("晴天/周杰伦"), QStringLiteral("七里香/周杰伦"), QStringLiteral("Hello/Adele"),
                          QStringLiteral("稻香/周杰伦"), QStringLiteral("稻香/周杰伦 "), QStringLiteral("夜曲/周杰伦")}));
    QCOMPARE(vm.searchResults().first().source, MusicSource::migu);   // the first to answer stays
    // Three sources failed, yet paging stays open because others delivered rows.
    QVERIFY(vm.canLoadMore());
}

void tst_SearchViewModel::allSourcePlaylistsLeaveScriptsOut()
{
    SearchFixture f;
    f.scripts.sources = {QVariantMap{{QStringLiteral("id"), QStringLiteral("zz")}, {QStringLiteral("name"), QStringLiteral("脚本")}}};
    // kw returns two playlists that differ only in platform id, and wy returns one with the same
    // title and author. ov succeeds with nothing, while kg, tx and mg have no page and fail.
    f.adapter("kw").playlistPages.insert(1, QList<Playlist>{makePlaylist(QStringLiteral("华语"), QStringLiteral("小明"), QStringLiteral("1")),
                                                            makePlaylist(QStringLiteral("华语"), QStringLiteral("小明"), QStringLiteral("2"))});
    f.adapter("wy").playlistPages.insert(1, QList<Playlist>{makePlaylist(QStringLiteral("华语"), QStringLiteral("小明"), QStringLiteral("3"), MusicSource::netease)});
    f.adapter("ov").playlistPages.insert(1, QList<Playlist>());
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSearchMode(SearchViewModel::SearchMode::Playlists);
    vm.setSearchText(QStringLiteral("华语"));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    // The script source is registered but not asked, since playlist searches go to the built-in
    // platforms alone.
    QVERIFY(f.scripts.searches.isEmpty());
    for (const char *code : {"ov", "kw", "kg", "tx", "wy", "mg"})
        QCOMPARE(f.adapter(code).calls, QStringList{QStringLiteral("playlists|华语|1")});
    // One per platform: equal title and author count once within a platform only.
    QCOMPARE(vm.playlistResults().size(), 2);
    // Compared as a set because no answer is held here: kw and wy may arrive in either order.
    QSet<MusicSource> platforms{vm.playlistResults().at(0).source, vm.playlistResults().at(1).source};
    QCOMPARE(platforms, (QSet<MusicSource>{MusicSource::kuwo, MusicSource::netease}));
}

void tst_SearchViewModel::scriptSourceInPlaylistModeIsEmpty()
{
    SearchFixture f;
    f.scripts.sources = {QVariantMap{{QStringLiteral("id"), QStringLiteral("zz")}, {QStringLiteral("name"), QStringLiteral("脚本")}}};
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSelectedSourceId(QStringLiteral("zz"));
    vm.setSearchMode(SearchViewModel::SearchMode::Playlists);
    vm.setSearchText(QStringLiteral("华语"));
    vm.performSearch();
    // Waiting instead of checking at once leaves open whether the search ends within performSearch
    // or on a later turn of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    QVERIFY(vm.playlistResults().isEmpty());
    QVERIFY(!vm.canLoadMore());
    // The empty list must come from not asking at all, not from a script search that found
    // nothing.
    QVERIFY(f.scripts.searches.isEmpty());
}

void tst_SearchViewModel::everySourceFailingGivesEmptyList()
{
    SearchFixture f;
    f.scripts.sources = {QVariantMap{{QStringLiteral("id"), QStringLiteral("zz")}, {QStringLiteral("name"), QStringLiteral("脚本")}}};
    // Neither the adapters nor the script zz have been given an answer, so each of the seven
    // requests fails.
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSearchText(QStringLiteral("晴天"));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    QVERIFY(vm.searchResults().isEmpty());
    QVERIFY(!vm.canLoadMore());
    // The screen state is the same as for a search that found nothing; failures of all sources
    // have no state of their own here.
    QCOMPARE(vm.content(), SearchViewModel::Content::NoResults);
}

void tst_SearchViewModel::allSourceDeadlineShowsWhatCameIn()
{
    SearchFixture f;
    f.holdAll();
    f.adapter("kw").songPages.insert(1, page(QStringLiteral("甲"), 2));
    f.adapter("kg").songPages.insert(2, page(QStringLiteral("乙"), 2, MusicSource::kugou));
    // Changes a copy of the dependencies before the constructor takes them, so the 15 seconds
    // apply to this view model from its first search.
    SearchDependencies deps = f.deps();
    deps.allSourceDeadline = 15s;
    SearchViewModel vm(deps, nullptr);
    vm.setSearchText(QStringLiteral("歌"));
    vm.performSearch();
    f.adapter("kw").release();
    for (const char *code : {"ov", "tx", "wy", "mg"})
        f.adapter(code).release();
    // kg never answers: the page waits for it until the deadline, not longer.
    drainMainQueue();
    // Five of six adapters have answered. The one timer left is the deadline, and it alone can end
    // the search while kg stays silent.
    QCOMPARE(f.clock.pendingCount(), 1);
    QVERIFY(vm.isSearching());
    // Tests both sides of the limit: after 14 seconds the search is still open, and one more
    // second makes the full 15 and closes it.
    f.clock.advance(14s);
    QVERIFY(vm.isSearching());
    f.clock.advance(1s);
    // No drain is needed here: the clock runs a due timer inside advance, and the search ends
    // within it.
    QVERIFY(!vm.isSearching());
    QCOMPARE(names(vm.searchResults()), (QStringList{QStringLiteral("甲0/歌手"), QStringLiteral("甲1/歌手")}));
    // The late answer of the silent source is dropped.
    f.adapter("kg").songPages.insert(1, page(QStringLiteral("迟"), 2, MusicSource::kugou));
    f.adapter("kg").release();
    drainMainQueue();
    QCOMPARE(vm.searchResults().size(), 2);
    // The deadline has been used up, and the late answer has started no new timer.
    QCOMPARE(f.clock.pendingCount(), 0);
}

void tst_SearchViewModel::allSourceRowsAppearOnEachAnswer_data()
{
    QTest::addColumn<bool>("playlists");
    QTest::newRow("songs") << false;
    QTest::newRow("playlists") << true;
}

// Walks through an all-source search one answer at a time, in both modes. The repeat in tx's
// answer differs by mode: a song repeats one of another platform, a playlist repeats one of its
// own platform, since equal playlists of different platforms would both stay.
void tst_SearchViewModel::allSourceRowsAppearOnEachAnswer()
{
    QFETCH(bool, playlists);
    SearchFixture f;
    f.holdAll();
    if (playlists) {
        f.adapter("kw").playlistPages.insert(1, QList<Playlist>{makePlaylist(QStringLiteral("甲"), QStringLiteral("小明"), QStringLiteral("1"))});
        f.adapter("tx").playlistPages.insert(1, QList<Playlist>{makePlaylist(QStringLiteral("乙"), QStringLiteral("小明"), QStringLiteral("2"), MusicSource::qq),
                                                                makePlaylist(QStringLiteral("乙"), QStringLiteral("小明"), QStringLiteral("3"), MusicSource::qq)});   // a repeat within one platform
    } else {
        f.adapter("kw").songPages.insert(1, page(QStringLiteral("甲"), 1));
        // One repeat of the first answer: it stays out.
        f.adapter("tx").songPages.insert(1, QList<Song>{makeSong(QStringLiteral("乙"), QStringLiteral("歌手"), QStringLiteral("t1"), MusicSource::qq),
                                                        makeSong(QStringLiteral("甲0"), QStringLiteral("歌手"), QStringLiteral("t2"), MusicSource::qq)});
    }
    SearchViewModel vm(f.deps(), nullptr);
    if (playlists)
        vm.setSearchMode(SearchViewModel::SearchMode::Playlists);
    vm.setSearchText(QStringLiteral("歌"));
    vm.performSearch();
    // Reads the list of the current mode afresh on each call, because the view model is captured
    // by reference; the checks can therefore use it after every release.
    const auto shown = [&vm, playlists] {
        QStringList out;
        if (playlists) {
            for (const Playlist &p : vm.playlistResults())
                out.append(p.title);
        } else {
            for (const Song &s : vm.searchResults())
                out.append(s.name);
        }
        return out;
    };
    // The clock never moves in this test: rows come with the answers, not with a timer.
    drainMainQueue();
    // Nothing has been released, so there are no rows yet and the state is Searching. It turns to
    // Results with the first row, although the searching flag stays up until the last source has
    // answered.
    QCOMPARE(vm.content(), SearchViewModel::Content::Searching);
    f.adapter("kw").release();
    drainMainQueue();
    QCOMPARE(shown(), QStringList{playlists ? QStringLiteral("甲") : QStringLiteral("甲0")});
    QVERIFY(vm.isSearching());
    QCOMPARE(vm.content(), SearchViewModel::Content::Results);
    QVERIFY(!vm.showsFooter());   // no paging while the page is still coming in
    f.adapter("tx").release();
    drainMainQueue();
    // kw gave one row and tx two, one of them a repeat, so two are shown and not three. Four
    // sources are still open.
    QCOMPARE(shown().size(), 2);
    QVERIFY(vm.isSearching());
    // These four have no page and answer with failures. They add nothing but still count as
    // answers, and the last of them ends the search.
    for (const char *code : {"ov", "kg", "wy", "mg"})
        f.adapter(code).release();
    drainMainQueue();
    // The last answer ends the search at once; only the cancelled deadline was ever pending.
    QVERIFY(!vm.isSearching());
    QCOMPARE(f.clock.pendingCount(), 0);
    QCOMPARE(shown(), playlists ? (QStringList{QStringLiteral("甲"), QStringLiteral("乙")})
                                : (QStringList{QStringLiteral("甲0"), QStringLiteral("乙")}));
    QVERIFY(vm.canLoadMore());
    QVERIFY(vm.showsFooter());
}

void tst_SearchViewModel::staleAnswerIsDropped()
{
    SearchFixture f;
    ThreadedAdapter &kw = f.adapter("kw");
    // Holding kw lets two searches wait at the same time, so the older answer can be delivered
    // while the newer search is running.
    kw.hold = true;
    kw.songPages.insert(1, page(QStringLiteral("旧"), 3));
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSelectedSourceId(QStringLiteral("kw"));
    vm.setSearchText(QStringLiteral("旧"));
    vm.performSearch();
    // A newer search starts before the old one answered.
    kw.songPages.insert(1, page(QStringLiteral("新"), 2));
    vm.setSearchText(QStringLiteral("新"));
    vm.performSearch();
    // Starting the second search did not take the first request back from the adapter. Its answer
    // still arrives and has to be refused on arrival.
    QCOMPARE(kw.heldCount(), 2);
    // Index 0 is the oldest held answer. Once it is released the newer one moves up, which is why
    // the second release also uses 0.
    kw.release(0);   // the old answer
    drainMainQueue();
    // The old answer must neither put its rows in the list nor lower the flag, or the newer search
    // would look finished without rows.
    QVERIFY(vm.isSearching());
    QVERIFY(vm.searchResults().isEmpty());
    kw.release(0);
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    QCOMPARE(names(vm.searchResults()), (QStringList{QStringLiteral("新0/歌手"), QStringLiteral("新1/歌手")}));
    // The newest search stands first in the history. Only the first two entries are compared.
    QCOMPARE(vm.searchHistory().mid(0, 2), (QStringList{QStringLiteral("新"), QStringLiteral("旧")}));
}

void tst_SearchViewModel::sourcesListScriptsAfterBuiltIns()
{
    SearchFixture f;
    // Two of these five entries get into the list. The second is dropped because kw is already a
    // built-in id, the fourth because its name is a number and not a string, and the last because
    // it has no id.
    f.scripts.sources = {
        QVariantMap{{QStringLiteral("id"), QStringLiteral("zeta")}, {QStringLiteral("name"), QStringLiteral("Z源")}},
        QVariantMap{{QStringLiteral("id"), QStringLiteral("kw")}, {QStringLiteral("name"), QStringLiteral("重复")}},
        QVariantMap{{QStringLiteral("id"), QStringLiteral("Beta")}, {QStringLiteral("name"), QStringLiteral("B源")}},
        QVariantMap{{QStringLiteral("id"), QStringLiteral("alpha")}, {QStringLiteral("name"), 3}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("无编号")}},
    };
    SearchViewModel vm(f.deps(), nullptr);
    QStringList shown;
    for (const auto &s : vm.availableSources())
        shown.append(s.id + QLatin1Char('=') + s.name + (s.isCustom ? QStringLiteral("*") : QString()));
    // The aggregate entry comes first, then the six built-ins, then the scripts, Beta ahead of
    // zeta although they were given the other way round. The view model adds " (JS)" to a script's
    // name; the star is added by this test for isCustom.
    QCOMPARE(shown, (QStringList{QStringLiteral("all=全源聚合"), QStringLiteral("ov=Orvek"), QStringLiteral("kw=小蜗音乐"),
                                 QStringLiteral("kg=小枸音乐"), QStringLiteral("tx=小秋音乐"), QStringLiteral("wy=小芸音乐"),
                                 QStringLiteral("mg=小蜜音乐"), QStringLiteral("Beta=B源 (JS)*"), QStringLiteral("zeta=Z源 (JS)*")}));
    // A reload of the scripts is seen without the screen asking.
    QSignalSpy changed(&vm, &SearchViewModel::availableSourcesChanged);
    f.scripts.sources.clear();
    // The reload reports to the view model, which must signal once by itself. The list was cleared
    // just before, so 7 entries remain: the aggregate and six built-ins.
    f.scripts.loadScripts({});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(vm.availableSources().size(), 7);
}

void tst_SearchViewModel::unknownSourceEndsSearch()
{
    SearchFixture f;
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSelectedSourceId(QStringLiteral("gone"));
    vm.setSearchText(QStringLiteral("晴天"));
    vm.performSearch();
    // The search starts even though no source has this id, so the flag does go up. It must come
    // down again without an answer from any adapter, or the screen would show a search for ever.
    QVERIFY(vm.isSearching());
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    QVERIFY(vm.searchResults().isEmpty());
    QVERIFY(!vm.isLoadingMore());
}

void tst_SearchViewModel::sharedLinkOpensOnePlaylist_data()
{
    QTest::addColumn<bool>("summaryOk");
    QTest::addColumn<int>("summaryTotal");
    QTest::addColumn<int>("detailCount");   // -1: the song list fails
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("calls");

    // Calls are compared as a list, so the order counts too: the summary is asked first, and the
    // songs only if it gave no usable total.
    const QStringList both{QStringLiteral("summary|123456"), QStringLiteral("detail|123456")};
    // The summary brings the total 42, so the song list is not requested and detailCount plays no
    // part.
    QTest::newRow("summary with total") << true << 42 << 0 << QStringLiteral("夏日歌单") << 42
                                        << QStringList{QStringLiteral("summary|123456")};
    // A total of 0 counts as unknown. The songs are fetched and counted, which gives 7.
    QTest::newRow("summary without total") << true << 0 << 7 << QStringLiteral("夏日歌单") << 7 << both;
    // With both requests failing the playlist still opens: its title is built from the id in the
    // link, and its total stays 0.
    QTest::newRow("summary and songs failing") << false << 0 << -1 << QStringLiteral("分享歌单 123456") << 0 << both;
    QTest::newRow("summary failing, songs counted") << false << 0 << 5 << QStringLiteral("分享歌单 123456") << 5 << both;
}

void tst_SearchViewModel::sharedLinkOpensOnePlaylist()
{
    QFETCH(bool, summaryOk);
    QFETCH(int, summaryTotal);
    QFETCH(int, detailCount);
    QFETCH(QString, title);
    QFETCH(int, total);
    QFETCH(QStringList, calls);

    SearchFixture f;
    ThreadedAdapter &wy = f.adapter("wy");
    // Left unset, the summary request fails; the song list below works the same way. A detailCount
    // of 0 would be a successful empty list, so -1 marks the failure.
    if (summaryOk)
        wy.summary = Result<PlaylistSummary>(PlaylistSummary{QStringLiteral("夏日歌单"), QString(), QString(), summaryTotal, {}, {}});
    if (detailCount >= 0)
        wy.detail = Result<QList<Song>>(page(QStringLiteral("曲"), detailCount, MusicSource::netease));
    SearchViewModel vm(f.deps(), nullptr);
    // Selects a platform other than the link's, to show that the link decides who is asked.
    vm.setSelectedSourceId(QStringLiteral("kw"));
    vm.setSearchMode(SearchViewModel::SearchMode::Playlists);
    // The id stands behind the # and a space follows it. Both must be coped with to get 123456.
    vm.setSearchText(QStringLiteral("https://music.163.com/#/playlist?id=123456 "));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching() && wy.calls.size() == calls.size(), 30000);
    // A song count asked after the summary arrives from the worker thread after the search ended.
    QTRY_COMPARE_WITH_TIMEOUT(vm.playlistResults().value(0).total, total, 30000);
    // Gives an extra request or a second row the chance to turn up before the exact comparisons
    // below.
    drainMainQueue();
    QCOMPARE(wy.calls, calls);
    QCOMPARE(vm.playlistResults().size(), 1);
    const Playlist &p = vm.playlistResults().first();
    QCOMPARE(p.title, title);
    QCOMPARE(p.total, total);
    // The author is the display name of wy from the source list, as none of the summaries here
    // carries an author text.
    QCOMPARE(p.author, QStringLiteral("小芸音乐"));
    QCOMPARE(p.source, MusicSource::netease);
    QCOMPARE(p.sourceId, QStringLiteral("123456"));
    QVERIFY(!vm.canLoadMore());
    QVERIFY(f.adapter("kw").calls.isEmpty());   // no keyword search
}

void tst_SearchViewModel::linkInSongModeIsAKeyword()
{
    SearchFixture f;
    f.adapter("kw").songPages.insert(1, QList<Song>());
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSelectedSourceId(QStringLiteral("kw"));
    // The same kind of link opens a playlist in playlist mode. In song mode it goes to the
    // selected source in full, as the recorded call shows, and wy is not contacted.
    const QString link = QStringLiteral("https://music.163.com/playlist?id=9");
    vm.setSearchText(link);
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    QCOMPARE(f.adapter("kw").calls, QStringList{QStringLiteral("songs|%1|1").arg(link)});
    QVERIFY(f.adapter("wy").calls.isEmpty());
}

void tst_SearchViewModel::contentFollowsState()
{
    SearchFixture f;
    f.adapter("kw").songPages.insert(1, page(QStringLiteral("歌"), 2));
    SearchViewModel vm(f.deps(), nullptr);
    using C = SearchViewModel::Content;
    // No text and no history give Blank. The checks below change one input at a time, since the
    // state follows from text, searching flag, history and the list of the current mode.
    QCOMPARE(vm.content(), C::Blank);
    vm.setSelectedSourceId(QStringLiteral("kw"));
    vm.setSearchText(QStringLiteral("歌"));
    // NoResults appears as soon as there is text and the list is empty, even before a search has
    // run.
    QCOMPARE(vm.content(), C::NoResults);
    vm.performSearch();
    QCOMPARE(vm.content(), C::Searching);
    QVERIFY(!vm.showsFooter());
    QTRY_COMPARE_WITH_TIMEOUT(vm.content(), C::Results, 30000);
    QVERIFY(vm.showsFooter());
    vm.setSearchText(QString());
    QCOMPARE(vm.content(), C::History);   // the lists stay, the history shows
    QCOMPARE(vm.searchResults().size(), 2);
    vm.setSearchMode(SearchViewModel::SearchMode::Playlists);
    vm.setSearchText(QStringLiteral("别的"));
    QCOMPARE(vm.content(), C::NoResults);   // the playlist list is empty
    // Empty text gave History earlier in this test; with the history cleared, the same empty text
    // gives Blank.
    vm.clearHistory();
    vm.setSearchText(QString());
    QCOMPARE(vm.content(), C::Blank);
}

void tst_SearchViewModel::songTapQueuesAllAndOpensPlayer()
{
    SearchFixture f;
    // Owns the player whose raw pointer goes into the fixture. The view model is declared later
    // and therefore destroyed first, so the player outlives it.
    PlayerParts parts;
    f.player = parts.player.get();
    f.dataDir = parts.dir.path();
    QList<Song> songs = page(QStringLiteral("曲"), 10);
    // Two songs carry a preview address in their raw data: an https one, which should reach the
    // player, and a javascript one, which should not.
    songs[2].rawJson = QStringLiteral("{\"previewUrl\":\"https://cdn.example/p.mp3\"}");
    songs[3].rawJson = QStringLiteral("{\"previewUrl\":\"javascript:alert(1)\"}");
    f.adapter("kw").songPages.insert(1, songs);
    SearchViewModel vm(f.deps(), nullptr);
    vm.setSelectedSourceId(QStringLiteral("kw"));
    vm.setSearchText(QStringLiteral("曲"));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);

    // An id that matches no row must do nothing at all, not even open the player.
    vm.playSong(QStringLiteral("not-a-result"));
    QVERIFY(!f.navigation.showFullPlayer());
    // Rows are addressed by their identity as text without braces. With them the comparison would
    // find no row.
    vm.playSong(vm.searchResults().at(2).id.toString(QUuid::WithoutBraces));
    QVERIFY(f.navigation.showFullPlayer());
    // A tap queues the whole result list in its order and makes the tapped song current: 10 tracks
    // with index 2, not a queue of one.
    QCOMPARE(parts.player->playlist().size(), 10);
    QCOMPARE(parts.player->currentIndex(), 2);
    QCOMPARE(parts.player->playlist().at(0).name(), QStringLiteral("曲0"));
    QCOMPARE(parts.player->playlist().at(2).audioUrl(), std::optional<QString>(QStringLiteral("https://cdn.example/p.mp3")));
    // The song with the refused address keeps its place in the queue; only its address is left
    // empty.
    QCOMPARE(parts.player->playlist().at(3).audioUrl(), std::nullopt);   // only web or own files reach the player
}

void tst_SearchViewModel::heartTogglesDefaultFavourites()
{
    SearchFixture f;
    PlayerParts parts;
    f.favorites = parts.favorites.get();
    f.adapter("kw").songPages.insert(1, page(QStringLiteral("曲"), 3));
    SearchViewModel vm(f.deps(), nullptr);
    QAbstractItemModelTester tester(vm.songs());
    vm.setSelectedSourceId(QStringLiteral("kw"));
    vm.setSearchText(QStringLiteral("曲"));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    // Looks the role number up by name, since the numbers belong to the model. The default -1
    // tells a missing role from a real one.
    const int favRole = vm.songs()->roleNames().key("isFavorite", -1);
    QVERIFY(favRole >= 0);
    // Attached after the rows have loaded, so the single change counted below comes from the
    // toggle alone.
    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);
    vm.toggleFavorite(vm.searchResults().at(1).id.toString(QUuid::WithoutBraces));
    QVERIFY(vm.songs()->index(1).data(favRole).toBool());
    QVERIFY(!vm.songs()->index(0).data(favRole).toBool());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
    // The song was stored in the first playlist of the favourites, so the mark is backed by data
    // and not merely set on the row.
    QCOMPARE(parts.favorites->playlists().first().songs.size(), 1);
    // The row keeps its identity after the first toggle, so the same call finds it again and takes
    // the song back out.
    vm.toggleFavorite(vm.searchResults().at(1).id.toString(QUuid::WithoutBraces));
    QVERIFY(!vm.songs()->index(1).data(favRole).toBool());
}

// A song hearted on another screen (the player, a playlist) marks its search row, and only it.
void tst_SearchViewModel::heartFromElsewhereMarksTheRow()
{
    SearchFixture f;
    PlayerParts parts;
    f.favorites = parts.favorites.get();
    f.adapter("kw").songPages.insert(1, page(QStringLiteral("曲"), 4));
    SearchViewModel vm(f.deps(), nullptr);
    QAbstractItemModelTester tester(vm.songs());
    vm.setSelectedSourceId(QStringLiteral("kw"));
    vm.setSearchText(QStringLiteral("曲"));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    QCOMPARE(vm.songs()->rowCount(), 4);
    const int favRole = vm.songs()->roleNames().key("isFavorite", -1);
    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);
    // A reset would also bring the marks up to date, but at the cost of a view's scroll position
    // and selection. The final check demands that none happened.
    QSignalSpy reset(vm.songs(), &QAbstractItemModel::modelReset);

    // The player's own track of the third song: another object, the same key.
    const Track elsewhere(vm.searchResults().at(2), QStringLiteral("http://127.0.0.1:9/c.mp3"));
    // Goes to the favourites directly and not through the view model, so the row can only change
    // if the model follows the favourites' own signals.
    parts.favorites->toggleFavoriteInDefault(elsewhere);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    // The change names the favourite role alone, so a view has no reason to read the row's other
    // data again.
    QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{favRole});
    QVERIFY(vm.songs()->index(2).data(favRole).toBool());
    QVERIFY(!vm.songs()->index(1).data(favRole).toBool());

    // Removal goes by the id in the song's key, not by row or object. The model must map it back
    // to row 2, which adds a second change signal for that row.
    parts.favorites->removeFavorite(SongKey::of(elsewhere).id);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 2);
    QVERIFY(!vm.songs()->index(2).data(favRole).toBool());
    QCOMPARE(reset.count(), 0);
}

void tst_SearchViewModel::rowsMarkNowPlaying()
{
    SearchFixture f;
    PlayerParts parts;
    f.player = parts.player.get();
    // The first two rows agree in name and artist and differ only in platform id; the third shares
    // just the name. Matching by text would therefore mark too many rows.
    QList<Song> songs{makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("1")),
                      makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("2")),
                      makeSong(QStringLiteral("晴天"), QStringLiteral("别人"), QStringLiteral("3"))};
    f.adapter("kw").songPages.insert(1, songs);
    SearchViewModel vm(f.deps(), nullptr);
    QAbstractItemModelTester tester(vm.songs());
    vm.setSelectedSourceId(QStringLiteral("kw"));
    vm.setSearchText(QStringLiteral("晴天"));
    vm.performSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isSearching(), 30000);
    const int currentRole = vm.songs()->roleNames().key("isCurrent", -1);
    const int playingRole = vm.songs()->roleNames().key("isPlaying", -1);
    Song other = makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("99"));
    parts.player->play(Track(other, QStringLiteral("http://127.0.0.1:9/a.mp3")));
    // Tells the player that its media has loaded; the test then waits for it to report playing
    // before it reads the marks.
    parts.media.deliverReady();
    QTRY_VERIFY_WITH_TIMEOUT(parts.player->isPlaying(), 30000);
    // Collects one role over all three rows, so a mark on a wrong row fails the comparison as
    // surely as a missing one.
    const auto marks = [&](int role) {
        QList<bool> marked;
        for (int i = 0; i < 3; ++i)
            marked.append(vm.songs()->index(i).data(role).toBool());
        return marked;
    };
    // Another song of the same name and artist is not any of these rows.
    QCOMPARE(marks(currentRole), (QList<bool>{false, false, false}));
    QCOMPARE(marks(playingRole), (QList<bool>{false, false, false}));

    // The second result itself: that row only, by its key.
    QSignalSpy changed(vm.songs(), &QAbstractItemModel::dataChanged);
    // The two marks come one after the other: the row becomes current with play, and playing only
    // once the media is ready, which is why each has its own wait.
    parts.player->play(Track(songs.at(1), QStringLiteral("http://127.0.0.1:9/b.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(marks(currentRole), (QList<bool>{false, true, false}), 30000);
    parts.media.deliverReady();
    QTRY_COMPARE_WITH_TIMEOUT(marks(playingRole), (QList<bool>{false, true, false}), 30000);
    // Every change since the spy was attached must start at row 1. No other row carried a mark
    // before, so none has one to lose.
    for (const QList<QVariant> &args : std::as_const(changed))
        QCOMPARE(args.at(0).toModelIndex().row(), 1);
}

// Provides the application object whose event loop the waits turn. The moc include that follows is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_SearchViewModel)
#include "tst_searchviewmodel.moc"
