/*
 * Drives RankListSourceViewModel with a FakeUrlSession that holds back its answers, so a test
 * decides when and in which order requests are answered. That makes the states in between visible:
 * the loading flag, boards kept during a reload, errors cleared by a new load. Requests are picked
 * by their position in session.requests(), so the order of the loadBoards() and setSource() calls
 * fixes which answer belongs to which platform. After handing in an answer, the tests let the
 * event loop run before they check the outcome.
 */
#include "ranklistsourceviewmodel.h"

#include "core/services/awaitresult.h"
#include "core/services/discovery/fakeadapter.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Shown when the platform itself reports failure, as with status 0. A field of the wrong type
// gives the decoder's own message instead.
const QString kInvalidResponse = QStringLiteral("返回的数据无法识别（排行榜错误 2）");

// The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
QByteArray kuwoBoards(const QString &name)
{
    return QStringLiteral(R"({"child":[{"sourceid":"16","name":"%1"}]})").arg(name).toUtf8();
}

// Status 1 marks a good answer; with status 0 the view model reports kInvalidResponse.
QByteArray kugouBoards(const QString &name)
{
    return QStringLiteral(R"({"status":1,"data":{"info":[{"rankid":8888,"rankname":"%1"}]}})").arg(name).toUtf8();
}

QStringList boardNames(const QList<RankListItem> &boards)
{
    return texts(boards, [](const RankListItem &b) { return b.name; });
}

// For checks that nothing changed. QTRY would pass at once there, before a late answer had its
// chance to do harm. The second pass handles events posted during the first.
void drainEvents()
{
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

} // namespace

class tst_RankListSourceViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boardsLoadFailAndRetry()
    {
        FakeUrlSession session;
        // With automatic answers off, isLoadingBoards() can be checked while a request is still
        // open.
        session.setAutoRespond(false);
        RankListService service(&session, {});
        RankListSourceViewModel vm(MusicSource::kuwo, &service);
        QCOMPARE(session.requests().size(), 0);   // the screen asks for the first load
        QVERIFY(!vm.isLoadingBoards());

        vm.loadBoards();
        QVERIFY(vm.isLoadingBoards());
        session.respondTo(session.requests().last().id, answer(kuwoBoards(QStringLiteral("飙升榜"))));
        QTRY_VERIFY(!vm.isLoadingBoards());
        QCOMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("飙升榜")});

        // picking the platform shown reloads it; the boards stay while it runs
        QSignalSpy sourceSpy(&vm, &RankListSourceViewModel::sourceChanged);
        vm.setSource(MusicSource::kuwo);
        QCOMPARE(session.requests().size(), 2);
        QVERIFY(vm.isLoadingBoards());
        QCOMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("飙升榜")});
        // A number where a list is expected makes decoding fail. The boards that stayed during the
        // reload are then removed, and the error takes their place.
        session.respondTo(session.requests().last().id, answer(R"({"child":12})"));
        QTRY_VERIFY(!vm.isLoadingBoards());
        QVERIFY(vm.boards().isEmpty());
        QVERIFY(vm.boardsError().contains(QStringLiteral("child")));   // the decoder's message
        // Reloading the same platform is no change of source, so the signal stays silent until the
        // switch to Kugou below.
        QCOMPARE(sourceSpy.count(), 0);

        // a retry clears the error at once
        vm.setSource(MusicSource::kugou);
        QCOMPARE(sourceSpy.count(), 1);
        QVERIFY(vm.boardsError().isEmpty());
        session.respondTo(session.requests().last().id, answer(R"({"status":0})"));
        QTRY_COMPARE(vm.boardsError(), kInvalidResponse);
        vm.loadBoards();
        QVERIFY(vm.boardsError().isEmpty());
        session.respondTo(session.requests().last().id, answer(kugouBoards(QStringLiteral("TOP500"))));
        QTRY_COMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("TOP500")});
    }

    // The answer for a platform the user has left is dropped, and it does not end the loading
    // of the platform now shown.
    void staleBoardsDropped()
    {
        FakeUrlSession session;
        session.setAutoRespond(false);
        RankListService service(&session, {});
        RankListSourceViewModel vm(MusicSource::kuwo, &service);
        vm.loadBoards();
        vm.setSource(MusicSource::kugou);
        // Request 0 comes from loadBoards() for Kuwo, request 1 from the switch to Kugou.
        const auto kuwoRequest = session.requests().at(0).id;
        const auto kugouRequest = session.requests().at(1).id;

        session.respondTo(kuwoRequest, answer(kuwoBoards(QStringLiteral("kuwo"))));
        drainEvents();
        QVERIFY(vm.isLoadingBoards());
        QVERIFY(vm.boards().isEmpty());
        session.respondTo(kugouRequest, answer(kugouBoards(QStringLiteral("kugou"))));
        QTRY_VERIFY(!vm.isLoadingBoards());
        QCOMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("kugou")});

        // and the other way round: the late one changes nothing
        vm.setSource(MusicSource::kuwo);
        vm.setSource(MusicSource::kugou);
        // The two switches added requests 2 (Kuwo) and 3 (Kugou). Request 3 belongs to the
        // platform shown and is answered first; request 2 then arrives late. The new name "kugou
        // 2" tells this answer from the earlier "kugou".
        session.respondTo(session.requests().at(3).id, answer(kugouBoards(QStringLiteral("kugou 2"))));
        QTRY_VERIFY(!vm.isLoadingBoards());
        session.respondTo(session.requests().at(2).id, answer(kuwoBoards(QStringLiteral("kuwo 2"))));
        drainEvents();
        QCOMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("kugou 2")});
        QVERIFY(!vm.isLoadingBoards());
    }

    // Deletes the view model while its request is open, then delivers the answer. There is nothing
    // to compare: the test passes if the late callback does not crash on the deleted object. The
    // service and session live on until the end of the function.
    void answerAfterViewModelGone()
    {
        FakeUrlSession session;
        session.setAutoRespond(false);
        RankListService service(&session, {});
        auto *vm = new RankListSourceViewModel(MusicSource::kuwo, &service);
        vm->loadBoards();
        delete vm;
        session.deliverAll();
        drainEvents();
    }
};

QTEST_GUILESS_MAIN(tst_RankListSourceViewModel)
#include "tst_ranklistsourceviewmodel.moc"
