/*
 * Checks the rank list screen's model, RankListViewModel, on top of HomeFixture, which supplies
 * the fake session, the rank list service and the platform selection. The tests follow its phase
 * from Loading to Loaded or Failed as they answer requests by id, and read the boards through the
 * list model as a view would. A load starts when the screen appears, on retry, or when the menu
 * picks a platform; building the model and setting its initial source send no request. The menu
 * choice stays local to this screen and leaves the fixture's current platform alone.
 */
#include "homefixture.h"
#include "ranklistviewmodel.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Sets only the body and leaves the rest of the canned answer at its defaults, which count as a
// good response in these tests.
FakeUrlSession::Canned answer(const QByteArray &body)
{
    FakeUrlSession::Canned c;
    c.body = body;
    return c;
}

// Both values are passed to a single arg() call, so a %2 inside the name would not be replaced by
// the picture. Without a pic argument the field is present but empty.
QByteArray kuwoBoards(const QString &name, const QString &pic = {})
{
    return QStringLiteral(R"({"child":[{"sourceid":"16","name":"%1","pic":"%2"}]})").arg(name, pic).toUtf8();
}

QByteArray kugouBoards(const QString &name)
{
    return QStringLiteral(R"({"status":1,"data":{"info":[{"rankid":8888,"rankname":"%1"}]}})").arg(name).toUtf8();
}

QString nameAt(RankListViewModel &vm, int row)
{
    return vm.boards()->data(vm.boards()->index(row), RankListBoardModel::NameRole).toString();
}

} // namespace

class tst_RankListViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "current" is the platform of the discover tab, "initial" the code handed to the screen,
    // empty if there is none. A known code wins, so tx with wy gives the name for wy; the unknown
    // zz falls back to the tab's kg.
    void initialSource_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("name");
        QTest::newRow("the discover tab's platform") << QStringLiteral("tx") << QString() << QStringLiteral("小秋音乐");
        QTest::newRow("handed over") << QStringLiteral("tx") << QStringLiteral("wy") << QStringLiteral("小芸音乐");
        QTest::newRow("unknown code: the tab's") << QStringLiteral("kg") << QStringLiteral("zz") << QStringLiteral("小枸音乐");
    }

    // The platform shown first; building the screen's model asks nothing.
    void initialSource()
    {
        QFETCH(QString, current);
        QFETCH(QString, initial);
        HomeFixture f(current);
        RankListViewModel vm(&f.rankLists, f.sources.get());
        vm.setInitialSource(initial);
        QTEST(vm.sourceName(), "name");
        // The menu index and the shown name have to agree, whichever way the platform was chosen.
        QCOMPARE(vm.sourceNames().at(vm.sourceIndex()), vm.sourceName());
        QCOMPARE(f.session.requests().size(), 0);
        // Loaded is also the phase before the first load, so it does not prove that boards were
        // fetched.
        QCOMPARE(vm.phase(), RankListViewModel::Phase::Loaded);
    }

    // Spinner, error with retry, then the list: each load shows the spinner at once, also over
    // boards already shown, and the retry loads the platform in the menu.
    void loadFailRetry()
    {
        HomeFixture f(QStringLiteral("kw"));
        RankListViewModel vm(&f.rankLists, f.sources.get());
        QSignalSpy phase(&vm, &RankListViewModel::phaseChanged);
        vm.appeared();
        QCOMPARE(vm.phase(), RankListViewModel::Phase::Loading);
        QCOMPARE(f.session.requests().size(), 1);
        // The host shows which platform was asked; the same check after retry() proves that the
        // retry stays on it.
        QVERIFY(f.session.requests().last().request.url.host().contains(QStringLiteral("kuwo")));
        f.session.respondTo(f.session.requests().last().id, answer(R"({"child":12})"));
        QTRY_COMPARE_WITH_TIMEOUT(vm.phase(), RankListViewModel::Phase::Failed, 10000);
        QVERIFY(!vm.errorText().isEmpty());
        QCOMPARE(vm.boards()->rowCount(), 0);

        vm.retry();
        QCOMPARE(vm.phase(), RankListViewModel::Phase::Loading);
        // The old error goes away when the retry starts, not when its answer arrives.
        QVERIFY(vm.errorText().isEmpty());
        QVERIFY(f.session.requests().last().request.url.host().contains(QStringLiteral("kuwo")));
        f.session.respondTo(f.session.requests().last().id, answer(kuwoBoards(QStringLiteral("飙升榜"), QStringLiteral("http://img/p.jpg"))));
        QTRY_COMPARE_WITH_TIMEOUT(vm.phase(), RankListViewModel::Phase::Loaded, 10000);
        QCOMPARE(vm.boards()->rowCount(), 1);
        QCOMPARE(nameAt(vm, 0), QStringLiteral("飙升榜"));

        // coming back reloads: the spinner again, then the list
        vm.appeared();
        QCOMPARE(vm.phase(), RankListViewModel::Phase::Loading);
        f.session.respondTo(f.session.requests().last().id, answer(kuwoBoards(QStringLiteral("新歌榜"))));
        // Waits for the name because the row count could not tell the lists apart: it is 1 before
        // and after this reload.
        QTRY_COMPARE_WITH_TIMEOUT(nameAt(vm, 0), QStringLiteral("新歌榜"), 10000);
        QCOMPARE(vm.phase(), RankListViewModel::Phase::Loaded);
        // a board without a usable cover gets the chart tile
        QCOMPARE(vm.boards()->data(vm.boards()->index(0), RankListBoardModel::CoverUrlRole).toString(), QString());
    }

    // The menu changes only this screen's platform; the answer of the platform left is dropped
    // and does not end the new load.
    void chooseSource()
    {
        HomeFixture f(QStringLiteral("kw"));
        RankListViewModel vm(&f.rankLists, f.sources.get());
        vm.appeared();
        // The id is saved before the switch, since last() will then return the Kugou request.
        const auto kuwoRequest = f.session.requests().last().id;
        QSignalSpy sourceSpy(&vm, &RankListViewModel::sourceChanged);
        // The argument is a position in the platform menu; 1 is Kugou here.
        vm.chooseSource(1);
        QCOMPARE(sourceSpy.count(), 1);
        QCOMPARE(vm.sourceName(), QStringLiteral("小枸音乐"));
        QCOMPARE(f.sources->currentSourceType(), MusicSource::kuwo);
        const auto kugouRequest = f.session.requests().last().id;
        QVERIFY(kugouRequest != kuwoRequest);

        f.session.respondTo(kuwoRequest, answer(kuwoBoards(QStringLiteral("飙升榜"))));
        // Gives the stale answer time to arrive. The phase is already Loading, so a QTRY on it
        // would succeed without waiting.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(vm.phase(), RankListViewModel::Phase::Loading);
        QCOMPARE(vm.boards()->rowCount(), 0);
        f.session.respondTo(kugouRequest, answer(kugouBoards(QStringLiteral("TOP500"))));
        QTRY_COMPARE_WITH_TIMEOUT(vm.phase(), RankListViewModel::Phase::Loaded, 10000);
        QCOMPARE(nameAt(vm, 0), QStringLiteral("TOP500"));

        // the platform shown again reloads it
        const qsizetype before = f.session.requests().size();
        vm.chooseSource(1);
        // Picking the platform already shown sends exactly one new request, yet sourceChanged does
        // not fire again.
        QCOMPARE(f.session.requests().size(), before + 1);
        QCOMPARE(vm.phase(), RankListViewModel::Phase::Loading);
        QCOMPARE(sourceSpy.count(), 1);

        f.session.respondTo(f.session.requests().last().id, answer(kugouBoards(QStringLiteral("TOP500"))));
        QTRY_COMPARE_WITH_TIMEOUT(vm.phase(), RankListViewModel::Phase::Loaded, 10000);
        // The map carries what a detail screen needs to open the board: platform code, board id
        // and name. The id is a number in the answer, 8888, and comes out as the text "8888".
        const QVariantMap detail = vm.boardDetail(0);
        QCOMPARE(detail.value("sourceCode").toString(), QStringLiteral("kg"));
        QCOMPARE(detail.value("boardId").toString(), QStringLiteral("8888"));
        QCOMPARE(detail.value("name").toString(), QStringLiteral("TOP500"));
        // Only row 0 exists, so row 1 is past the end and gives an empty map.
        QVERIFY(vm.boardDetail(1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_RankListViewModel)
#include "tst_ranklistviewmodel.moc"
