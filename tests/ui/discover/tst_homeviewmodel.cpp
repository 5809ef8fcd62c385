/*
 * Drives HomeViewModel over fake platform adapters and checks which tag, sort option and list it
 * shows and which requests it sends. Each test builds a HomeFixture first and the view model on
 * top of it, as the view model works with the fixture's source and appearance managers. An adapter
 * writes every request into calls and keeps its callback, so a test chooses when an answer comes,
 * or leaves it open to look at the loading state. Answers reach the model through the event loop,
 * hence the waits. The fixture starts with the sort option 最新, which is how a test sees whether
 * the option was touched.
 */
#include "homefixture.h"
#include "homeviewmodel.h"
#include "tagpickerlogic.h"
#include "platform/defaults/settingkeys.h"

#include <QSignalSpy>
#include <QtTest>

using Landing = PlayerAppearanceManager::HomeLandingStyle;

namespace {

// The two built-in ids give the real built-in tags with their own names. Other ids give a tag
// named 流行 without a digest, so "12" serves as a tag the user picked, and tests tell such tags
// apart by id alone.
Tag tagWithId(const QString &id)
{
    if (id == hometags::kDefaultId)
        return hometags::defaultTag();
    if (id == hometags::kRankListId)
        return hometags::rankListTag();
    return Tag{id, QStringLiteral("流行"), std::nullopt};
}

// Answers the newest square request of adapter with one playlist and waits until it shows.
void answerSquare(FakeAdapter &adapter, HomeViewModel &vm, const QString &title)
{
    adapter.playlists.last()(QList<Playlist>{HomeFixture::playlist(title, title)});
    // The wait looks at the row count alone, so the list must be empty before the call: with one
    // old row it would pass at once and the title check could meet the old title. A failure here
    // returns from this helper, not from the calling test.
    QTRY_COMPARE_WITH_TIMEOUT(vm.playlists()->rowCount(), 1, 10000);
    QCOMPARE(vm.playlists()->data(vm.playlists()->index(0), HomePlaylistModel::TitleRole).toString(), title);
}

// For tests that expect a late answer to change nothing: there is no condition to wait for, so the
// pending events are run before the state is compared.
void drainEvents()
{
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

} // namespace

class tst_HomeViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appear_data()
    {
        // The rows combine the landing setting, the tag selected before the screen appears and
        // whether the list already holds rows. An entry in calls reads as tag id, sort option and
        // page, so "playlists hot 最热 1" is page 1 of the default tag with the option 最热.
        QTest::addColumn<QString>("platform");
        QTest::addColumn<Landing>("landing");
        QTest::addColumn<QString>("startTag");
        QTest::addColumn<bool>("emptyList");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("calls");
        const QString kw = QStringLiteral("kw");
        const auto P = Landing::Playlist;
        const auto L = Landing::RankList;
        const QString hot = QStringLiteral("hot"), lb = QStringLiteral("leaderboard"), t12 = QStringLiteral("12");
        const QString first = QStringLiteral("最热"), initial = QStringLiteral("最新");
        QTest::newRow("square, default, empty: first sort, fetch") << kw << P << hot << true << hot << first << QStringList{QStringLiteral("playlists hot 最热 1")};
        QTest::newRow("square, default, held: nothing") << kw << P << hot << false << hot << initial << QStringList{};
        QTest::newRow("square, rank tag, empty: default tag, fetch") << kw << P << lb << true << hot << first << QStringList{QStringLiteral("playlists hot 最热 1")};
        // With rows already held, only the tag is put right: the sort option stays 最新 and no
        // request goes out.
        QTest::newRow("square, rank tag, held: default tag only") << kw << P << lb << false << hot << initial << QStringList{};
        QTest::newRow("square, picked tag, empty: kept, fetch") << kw << P << t12 << true << t12 << first << QStringList{QStringLiteral("playlists 12 最热 1")};
        QTest::newRow("square, picked tag, held: kept") << kw << P << t12 << false << t12 << initial << QStringList{};
        // In rank-list mode the square is not needed, so even an empty list causes no request and
        // the sort option is left alone.
        QTest::newRow("rank, default, empty: rank mode, no fetch") << kw << L << hot << true << lb << initial << QStringList{};
        QTest::newRow("rank, picked tag, held") << kw << L << t12 << false << lb << initial << QStringList{};
        QTest::newRow("rank, rank tag, empty") << kw << L << lb << true << lb << initial << QStringList{};
        QTest::newRow("migu square, empty: its only option") << QStringLiteral("mg") << P << hot << true << hot << QStringLiteral("推荐")
                                                            << QStringList{QStringLiteral("playlists hot 推荐 1")};
    }

    // Prepares the list and the tag, lets the screen appear once and compares the state after it
    // with the row.
    void appear()
    {
        QFETCH(QString, platform);
        QFETCH(Landing, landing);
        QFETCH(QString, startTag);
        QFETCH(bool, emptyList);
        HomeFixture f(platform, landing);
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        FakeAdapter &adapter = f.adapters.of(f.sources->currentSourceType());
        // The held page is fetched with no tag and before the start tag is set, so the rows are
        // the same whatever tag the case starts with.
        if (!emptyList) {
            f.sources->fetchPlaylists(std::nullopt);
            answerSquare(adapter, vm, QStringLiteral("held"));
        }
        vm.setSelectedTag(tagWithId(startTag));
        // Drops the request that filled the list, so that calls holds only what appeared() sends.
        adapter.calls.clear();

        vm.appeared();
        QTEST(vm.selectedTagId(), "tag");
        QTEST(vm.sortOption(), "sort");
        QTEST(adapter.calls, "calls");
        // The mode is no state to set apart: it has to agree with the selected tag in every row,
        // and the title follows it.
        QCOMPARE(vm.isRankListMode(), vm.selectedTagId() == hometags::kRankListId);
        QCOMPARE(vm.title(), vm.isRankListMode() ? QStringLiteral("排行榜") : QStringLiteral("歌单广场"));
        // A fetch for an empty square shows the skeleton until the page comes.
        QCOMPARE(vm.showSkeleton(), emptyList && !adapter.calls.isEmpty());
    }

    // A change of the landing setting switches the mode at once and fetches nothing; with the
    // square back, a tag the user picked stays.
    void landingChange()
    {
        HomeFixture f;
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        vm.setSelectedTag(tagWithId(QStringLiteral("12")));
        QSignalSpy tagSpy(&vm, &HomeViewModel::selectedTagChanged);
        f.appearance->setHomeLandingStyle(Landing::RankList);
        QCOMPARE(vm.selectedTagId(), hometags::kRankListId);
        QCOMPARE(vm.selectedTagName(), QStringLiteral("排行榜"));
        f.appearance->setHomeLandingStyle(Landing::Playlist);
        // The rank-list tag took the place of tag 12 at the first switch, so the way back ends at
        // the default tag and not at 12.
        QCOMPARE(vm.selectedTagId(), hometags::kDefaultId);
        QCOMPARE(vm.selectedTagName(), QStringLiteral("全部"));
        // One signal for each switch; the spy is attached after tag 12 is set, so that change is
        // not counted.
        QCOMPARE(tagSpy.count(), 2);
        QVERIFY(f.adapters.kuwo.calls.isEmpty());
    }

    // Back from a board or a playlist, the mode the user picked stays: the landing setting only
    // decides the first appearance.
    void userChoiceSurvivesReturn_data()
    {
        QTest::addColumn<Landing>("landing");
        QTest::addColumn<QString>("picked");
        QTest::newRow("square landing, rank lists picked") << Landing::Playlist << QString(hometags::kRankListId);
        QTest::newRow("rank landing, a tag picked") << Landing::RankList << QStringLiteral("12");
    }
    void userChoiceSurvivesReturn()
    {
        QFETCH(Landing, landing);
        QFETCH(QString, picked);
        HomeFixture f(QStringLiteral("kw"), landing);
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        // The first appearance has to come before the pick: it applies the landing setting and
        // would replace a tag set earlier.
        vm.appeared();
        vm.setSelectedTag(tagWithId(picked));
        vm.appeared();
        QCOMPARE(vm.selectedTagId(), picked);
        // A third appearance shows that the choice is kept for good, and not just skipped over
        // once.
        vm.appeared();
        QCOMPARE(vm.selectedTagId(), picked);
    }

    void chooseSource_data()
    {
        // index is the position in musicsource::allCases(), stored the code the settings must hold
        // afterwards, and order the sequence of signals with the request at its end. Every case
        // starts from tag 12 and the option 最新, so both the tag and the sort signal must appear,
        // even when the platform stays the same.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("order");
        const QStringList all{QStringLiteral("source"), QStringLiteral("emptied"), QStringLiteral("tag"),
                              QStringLiteral("sort"), QStringLiteral("fetch hot 推荐")};
        QTest::newRow("kuwo to kugou") << QStringLiteral("kw") << 1 << QStringLiteral("kg") << QStringLiteral("推荐") << all;
        QTest::newRow("kuwo to migu") << QStringLiteral("kw") << 4 << QStringLiteral("mg") << QStringLiteral("推荐") << all;
        QTest::newRow("qq to netease") << QStringLiteral("tx") << 3 << QStringLiteral("wy") << QStringLiteral("最热")
                                       << QStringList{QStringLiteral("source"), QStringLiteral("emptied"), QStringLiteral("tag"),
                                                      QStringLiteral("sort"), QStringLiteral("fetch hot 最热")};
        // The platform shown reloads: no platform change, the rest as for another one.
        QTest::newRow("kuwo again") << QStringLiteral("kw") << 0 << QStringLiteral("kw") << QStringLiteral("最热")
                                    << QStringList{QStringLiteral("emptied"), QStringLiteral("tag"), QStringLiteral("sort"),
                                                   QStringLiteral("fetch hot 最热")};
    }

    // A platform choice: switch, default tag, the platform's first sort option, then page 1 with
    // them, in that order. An answer still running for the platform left never shows.
    void chooseSource()
    {
        QFETCH(QString, from);
        QFETCH(int, index);
        QFETCH(QString, stored);
        HomeFixture f(from);
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        // Taken before the switch, because afterwards currentSourceType() names the new platform.
        FakeAdapter &old = f.adapters.of(f.sources->currentSourceType());
        f.sources->fetchPlaylists(std::nullopt, QStringLiteral("最新"));
        answerSquare(old, vm, QStringLiteral("old page"));
        vm.setSelectedTag(tagWithId(QStringLiteral("12")));
        // Leaves the old platform with one page shown and a second request open, so the switch has
        // both rows to empty and an answer to disown.
        f.sources->fetchPlaylists(tagWithId(QStringLiteral("12")), QStringLiteral("最新"));   // still running
        QVERIFY(vm.isLoading());

        // The connections are made after the preparation, so the list records only what
        // chooseSource() sets off.
        QStringList order;
        connect(f.sources.get(), &SourceManager::currentSourceTypeChanged, this, [&] { order << QStringLiteral("source"); });
        connect(f.sources.get(), &SourceManager::discoveredPlaylistsChanged, this, [&] { order << QStringLiteral("emptied"); });
        connect(&vm, &HomeViewModel::selectedTagChanged, this, [&] { order << QStringLiteral("tag"); });
        connect(&vm, &HomeViewModel::sortOptionChanged, this, [&] { order << QStringLiteral("sort"); });
        FakeAdapter &target = f.adapters.of(musicsource::allCases().at(index));
        // The switch ends the running request's loading; the new fetch starts it again.
        connect(f.sources.get(), &SourceManager::isLoadingChanged, this, [&] {
            // Only the start of loading is recorded, with the tag and option valid at that moment.
            // This proves that both were already changed when the request went out.
            if (f.sources->isLoading())
                order << QStringLiteral("fetch %1 %2").arg(vm.selectedTagId(), vm.sortOption());
        });
        // The open callback is copied now because in the "kuwo again" case old and target are the
        // same adapter, whose last callback will later belong to the new request.
        auto stale = old.playlists.last();
        target.calls.clear();

        vm.chooseSource(index);
        QTEST(order, "order");
        QCOMPARE(f.settings.string(settingkeys::kSelectedMusicSource.name).value_or(QString()), stored);
        QCOMPARE(vm.currentSourceIndex(), index);
        QTEST(vm.sortOption(), "sort");
        // The new platform is asked for its tags first and for the playlists second; the tag
        // request has no entry in the order list.
        QCOMPARE(target.calls, (QStringList{QStringLiteral("tags"), QStringLiteral("playlists hot %1 1").arg(vm.sortOption())}));
        QVERIFY(vm.showSkeleton());

        // The late answer of the platform left: dropped, and the new request still loads.
        stale(QList<Playlist>{HomeFixture::playlist(QStringLiteral("late"), QStringLiteral("late"))});
        drainEvents();
        QCOMPARE(vm.playlists()->rowCount(), 0);
        QVERIFY(vm.isLoading());
        // The rows were emptied by the switch, as answerSquare() needs, so the one row seen here
        // can only come from the new request.
        answerSquare(target, vm, QStringLiteral("new page"));
        QVERIFY(!vm.isLoading());
        QVERIFY(!vm.showSkeleton());
    }

    // Index 4 is the highest one chooseSource_data() uses, so 5 lies just past the end and -1 just
    // before the start. Both are ignored: the platform stays and nothing is requested.
    void chooseSourceOutOfRange()
    {
        HomeFixture f;
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        vm.chooseSource(5);
        vm.chooseSource(-1);
        QCOMPARE(f.sources->currentSourceType(), MusicSource::kuwo);
        QVERIFY(f.adapters.kuwo.calls.isEmpty());
    }

    void tapSort_data()
    {
        // index is the position in the sort options of the platform, so the same number can mean
        // different options: 0 is 最热 on kuwo, while 2 is 最新 on kugou.
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("kuwo first") << QStringLiteral("kw") << QStringLiteral("hot") << 0 << QStringLiteral("最热")
                                    << QStringList{QStringLiteral("playlists hot 最热 1")};
        QTest::newRow("kugou last, picked tag") << QStringLiteral("kg") << QStringLiteral("12") << 2 << QStringLiteral("最新")
                                                << QStringList{QStringLiteral("playlists 12 最新 1")};
        // Index 1 is 最新 on kuwo, the option already in use; the tap still sends a request, so it
        // works as a reload.
        QTest::newRow("the selected one again") << QStringLiteral("kw") << QStringLiteral("hot") << 1 << QStringLiteral("最新")
                                                << QStringList{QStringLiteral("playlists hot 最新 1")};
        // Migu has a single option, so index 1 names none: the stored option stays as it was and
        // no request is sent.
        QTest::newRow("no such option") << QStringLiteral("mg") << QStringLiteral("hot") << 1 << QStringLiteral("最新") << QStringList{};
    }

    // A sort tap loads page 1 with the selected tag; the rows on display stay until it comes.
    void tapSort()
    {
        // Puts one page on display and selects the tag before the tap. The calls are cleared in
        // between, so just the tap's own request is compared.
        QFETCH(QString, platform);
        QFETCH(QString, tag);
        QFETCH(int, index);
        HomeFixture f(platform);
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        FakeAdapter &adapter = f.adapters.of(f.sources->currentSourceType());
        f.sources->fetchPlaylists(std::nullopt);
        answerSquare(adapter, vm, QStringLiteral("shown"));
        vm.setSelectedTag(tagWithId(tag));
        adapter.calls.clear();

        vm.tapSort(index);
        QTEST(vm.sortOption(), "sort");
        QTEST(adapter.calls, "calls");
        // The request of the tap is never answered here, so this row is still the old page. A sort
        // change does not empty the list, where a platform change does.
        QCOMPARE(vm.playlists()->rowCount(), 1);
        QVERIFY(!vm.showSkeleton());
    }

    void tagPick_data()
    {
        // tag is the map the picker hands over, startTag the tag selected before it opens, and
        // calls the requests after all three steps together.
        QTest::addColumn<QVariantMap>("tag");
        QTest::addColumn<QString>("startTag");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("calls");
        // Picking the rank lists only changes the mode; the boards are not loaded through the
        // playlist adapter, so no call is expected.
        QTest::newRow("rank-list chip: mode only") << TagPickerLogic::rankListTag() << QStringLiteral("hot")
                                                   << QStringLiteral("leaderboard") << QStringList{};
        QTest::newRow("rank-list chip again") << TagPickerLogic::rankListTag() << QStringLiteral("leaderboard")
                                              << QStringLiteral("leaderboard") << QStringList{};
        // Back from the rank lists the stored sort option is used, not the platform's first.
        QTest::newRow("default chip in rank mode") << TagPickerLogic::defaultTag() << QStringLiteral("leaderboard")
                                                   << QStringLiteral("hot") << QStringList{QStringLiteral("playlists hot 最新 1")};
        QTest::newRow("platform tag with digest")
            << QVariantMap{{"id", "1848"}, {"name", "翻唱"}, {"digest", "10000"}} << QStringLiteral("hot")
            << QStringLiteral("1848") << QStringList{QStringLiteral("playlists 1848 最新 1")};
        // Picking the tag already selected is not skipped: page 1 is loaded again.
        QTest::newRow("the highlighted chip again") << TagPickerLogic::defaultTag() << QStringLiteral("hot")
                                                    << QStringLiteral("hot") << QStringList{QStringLiteral("playlists hot 最新 1")};
    }

    // The picker's three steps: it writes the tag, calls back, then closes without animation.
    void tagPick()
    {
        QFETCH(QVariantMap, tag);
        QFETCH(QString, startTag);
        HomeFixture f;
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        vm.setSelectedTag(tagWithId(startTag));
        vm.openTagSelection();
        QVERIFY(vm.showTagSelection());
        QVERIFY(vm.tagSelectionAnimated());

        // The order is that of the picker. The first call stores the tag, the second sends the
        // request for the tag passed to it, and the third hides the picker.
        vm.setSelectedTagVariant(tag);
        vm.tagSelected(tag);
        vm.closeTagSelectionAfterPick();
        QTEST(vm.selectedTagId(), "selected");
        QTEST(f.adapters.kuwo.calls, "calls");
        QVERIFY(!vm.showTagSelection());
        // openTagSelection() had set this flag to true, so false here shows that closing after a
        // pick turned the animation off.
        QVERIFY(!vm.tagSelectionAnimated());
    }

    // The callback alone writes the tag only for the rank-list tag.
    void tagCallbackWritesOnlyRankTag()
    {
        HomeFixture f;
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        // The request goes out for tag 12 while the selected tag stays hot, so a caller that wants
        // both must store the tag before it calls back.
        vm.tagSelected(QVariantMap{{"id", "12"}, {"name", "流行"}});
        QCOMPARE(vm.selectedTagId(), QStringLiteral("hot"));
        QCOMPARE(f.adapters.kuwo.calls, QStringList{QStringLiteral("playlists 12 最新 1")});
        vm.tagSelected(TagPickerLogic::rankListTag());
        QVERIFY(vm.isRankListMode());
    }

    void tagVariants_data()
    {
        // The digest is an optional, so the table can tell a tag without a digest from one whose
        // digest is an empty text.
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("digest");
        QTest::newRow("no digest") << QVariantMap{{"id", "12"}, {"name", "流行"}} << QStringLiteral("12") << QStringLiteral("流行") << std::optional<QString>();
        // A null from JavaScript arrives as a nullptr variant; it has to count as no digest and
        // not as an empty one.
        QTest::newRow("null digest") << QVariantMap{{"id", "12"}, {"name", "流行"}, {"digest", QVariant::fromValue(nullptr)}}
                                     << QStringLiteral("12") << QStringLiteral("流行") << std::optional<QString>();
        QTest::newRow("digest") << QVariantMap{{"id", "12"}, {"name", "流行"}, {"digest", "10000"}} << QStringLiteral("12") << QStringLiteral("流行")
                                << std::optional<QString>(QStringLiteral("10000"));
        // A null and an empty QString compare equal, so this row is about presence: the optional
        // must hold a value even though its text is empty.
        QTest::newRow("empty digest kept") << QVariantMap{{"id", "12"}, {"name", "流行"}, {"digest", ""}} << QStringLiteral("12") << QStringLiteral("流行")
                                           << std::optional<QString>(QString());
        // Without an id the whole map is given up: the name "x" is not carried over, and the
        // default tag comes with its own name.
        QTest::newRow("no id: default tag") << QVariantMap{{"name", "x"}} << QStringLiteral("hot") << QStringLiteral("全部") << std::optional<QString>();
    }

    // Tags keep their digest, or its absence, on the way through QML and back.
    void tagVariants()
    {
        QFETCH(QVariantMap, map);
        const Tag tag = hometags::fromVariant(map);
        QTEST(tag.id, "id");
        QTEST(tag.name, "name");
        QTEST(tag.digest, "digest");
        // Goes to a map and back once more, so toVariant() must not turn a missing digest into an
        // empty one.
        QCOMPARE(hometags::fromVariant(hometags::toVariant(tag)), tag);
    }

    void chipHighlight_data()
    {
        // Both flags are checked for every id, because at most one chip may be lit and a platform
        // tag lights neither.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("defaultChip");
        QTest::addColumn<bool>("rankChip");
        QTest::newRow("hot") << QStringLiteral("hot") << true << false;
        // The id "new" also lights the default chip, so that chip does not stand for "hot" alone.
        QTest::newRow("new") << QStringLiteral("new") << true << false;
        QTest::newRow("rank list") << QStringLiteral("leaderboard") << false << true;
        QTest::newRow("platform tag") << QStringLiteral("12") << false << false;
        // Ids are compared exactly; a difference in case is enough to lose the highlight.
        QTest::newRow("case differs") << QStringLiteral("Hot") << false << false;
    }

    void chipHighlight()
    {
        QFETCH(QString, selected);
        QTEST(TagPickerLogic::defaultHighlighted(selected), "defaultChip");
        QTEST(TagPickerLogic::rankListHighlighted(selected), "rankChip");
    }

    // The picker gets the platform's categories in order, rebuilt when they arrive.
    void tagCategories()
    {
        HomeFixture f;
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        QSignalSpy spy(&vm, &HomeViewModel::tagCategoriesChanged);
        QVERIFY(vm.tagCategories().isEmpty());
        f.sources->fetchTags();
        // The second category has no tags. It must still be passed on, in its place and with an
        // empty list.
        f.adapters.kuwo.tags.last()(QList<TagCategory>{
            TagCategory(QStringLiteral("热门"), {Tag{QStringLiteral("1"), QStringLiteral("华语"), QStringLiteral("10000")}}),
            TagCategory(QStringLiteral("空"), {})});
        // An exact count: one answer from the platform may announce the categories only once.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        const QVariantList categories = vm.tagCategories();
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories.at(0).toMap().value("name").toString(), QStringLiteral("热门"));
        const QVariantMap tag = categories.at(0).toMap().value("tags").toList().at(0).toMap();
        QCOMPARE(tag.value("digest").toString(), QStringLiteral("10000"));
        QVERIFY(categories.at(1).toMap().value("tags").toList().isEmpty());
    }

    void playlistDetail()
    {
        HomeFixture f(QStringLiteral("wy"));
        HomeViewModel vm(f.sources.get(), f.appearance.get());
        f.sources->fetchPlaylists(std::nullopt);
        Playlist p = HomeFixture::playlist(QStringLiteral("3778678"), QStringLiteral("云音乐热歌榜"), MusicSource::netease);
        // Text that cannot be read as an address, for the cover check further down.
        p.coverURL = QStringLiteral("not an address");
        p.author = QStringLiteral("网易云音乐");
        p.total = 200;
        p.playCount = QStringLiteral("1.2亿");
        f.adapters.netease.playlists.last()(QList<Playlist>{p});
        QTRY_COMPARE_WITH_TIMEOUT(vm.playlists()->rowCount(), 1, 10000);
        // The map carries what the playlist screen is opened with, each field under its own key
        // and the platform as its short code.
        const QVariantMap d = vm.playlistDetail(0);
        QCOMPARE(d.value("sourceCode").toString(), QStringLiteral("wy"));
        QCOMPARE(d.value("playlistId").toString(), QStringLiteral("3778678"));
        QCOMPARE(d.value("title").toString(), QStringLiteral("云音乐热歌榜"));
        QCOMPARE(d.value("author").toString(), QStringLiteral("网易云音乐"));
        QCOMPARE(d.value("total").toInt(), 200);
        QCOMPARE(d.value("playCount").toString(), QStringLiteral("1.2亿"));
        // An address that is none gives the row no cover to load.
        QCOMPARE(vm.playlists()->data(vm.playlists()->index(0), HomePlaylistModel::CoverUrlRole).toString(), QString());
        // The list has one row, so index 1 is past the end and gives an empty map.
        QVERIFY(vm.playlistDetail(1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_HomeViewModel)
#include "tst_homeviewmodel.moc"
