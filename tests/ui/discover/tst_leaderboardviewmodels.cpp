/*
 * Tests the view models for the board list and for the songs of one board, together with the real
 * LeaderboardService over a fake URL session. A load goes from the view model through the service
 * to the session; the test answers with raw JSON, so the decoding of each platform's format is
 * covered too. With automatic answers off, requests() keeps the requests in the order sent, and a
 * test can answer them late or in reverse. For KuWo boards the detail view model then asks a
 * FakeAdapter for covers. Session, service and adapter are declared before the view model, which
 * uses them through pointers.
 */
#include "leaderboarddetailviewmodel.h"
#include "leaderboardviewmodel.h"

#include "core/services/awaitresult.h"
#include "core/services/discovery/fakeadapter.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The picture of the board, which a song shows as its cover until a search brings a better one.
// Tests therefore use it as the sign that a cover was not changed.
const QString kBoardPicture = QStringLiteral("http://p/board.jpg");
const QString kInvalidResponse = QStringLiteral("返回的数据无法识别（排行榜错误 2）");

// The name is put into the JSON text without escaping, so it must hold no quote or backslash.
QByteArray kuwoBoards(const QString &name)
{
    return QStringLiteral(R"({"child":[{"sourceid":"16","name":"%1"}]})").arg(name).toUtf8();
}

// KuGou uses other keys and adds a status, so a body of one platform cannot stand in for the
// other's.
QByteArray kugouBoards(const QString &name)
{
    return QStringLiteral(R"({"status":1,"data":{"info":[{"rankid":8888,"rankname":"%1"}]}})").arg(name).toUtf8();
}

// A KuWo rank-list page of count songs "song i" by "artist i" with ids "i".
QByteArray kuwoSongs(int count, const QString &prefix = QStringLiteral("song"))
{
    // The numbering starts at 0, so 45 songs end with "song 44". A count of 0 gives a valid page
    // with an empty list, and the prefix tells the pages of two loads apart.
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", QString::number(i)}, {"name", QStringLiteral("%1 %2").arg(prefix).arg(i)},
                                {"artist", QStringLiteral("artist %1").arg(i)}});
    return QJsonDocument(QJsonObject{{"pic", kBoardPicture}, {"musiclist", list}}).toJson(QJsonDocument::Compact);
}

QStringList boardNames(const QList<LeaderboardItem> &boards)
{
    return texts(boards, [](const LeaderboardItem &b) { return b.name; });
}

QStringList songNames(const QList<Song> &songs)
{
    return texts(songs, [](const Song &s) { return s.name; });
}

// Every board gets the same name, so only the platform and the board id make a difference; the
// item's own id is built from those two.
LeaderboardItem item(MusicSource source, const QString &boardId)
{
    return LeaderboardItem{LeaderboardItem::makeId(source, boardId), QStringLiteral("榜"), boardId, source, std::nullopt};
}

// An answer that is dropped leaves nothing to wait for, so the tests run the pending events before
// they check that the state is unchanged.
void drainEvents()
{
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

} // namespace

class tst_LeaderboardViewModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Takes one view model through a first load, a failed reload, a platform change and a retry;
    // each step relies on what the one before left.
    void boardsLoadFailAndRetry()
    {
        FakeUrlSession session;
        session.setAutoRespond(false);
        LeaderboardService service(&session, {});
        LeaderboardViewModel vm(MusicSource::kuwo, &service);
        QCOMPARE(session.requests().size(), 0);   // the screen asks for the first load
        QVERIFY(!vm.isLoadingBoards());

        vm.loadBoards();
        QVERIFY(vm.isLoadingBoards());
        session.respondTo(session.requests().last().id, answer(kuwoBoards(QStringLiteral("飙升榜"))));
        QTRY_VERIFY(!vm.isLoadingBoards());
        QCOMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("飙升榜")});

        // picking the platform shown reloads it; the boards stay while it runs
        QSignalSpy sourceSpy(&vm, &LeaderboardViewModel::sourceChanged);
        vm.setSource(MusicSource::kuwo);
        QCOMPARE(session.requests().size(), 2);
        QVERIFY(vm.isLoadingBoards());
        QCOMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("飙升榜")});
        // "child" should be a list, so decoding fails. The boards that stayed during the reload
        // are now removed and the error takes their place.
        session.respondTo(session.requests().last().id, answer(R"({"child":12})"));
        QTRY_VERIFY(!vm.isLoadingBoards());
        QVERIFY(vm.boards().isEmpty());
        QVERIFY(vm.boardsError().contains(QStringLiteral("child")));   // the decoder's message
        QCOMPARE(sourceSpy.count(), 0);

        // a retry clears the error at once
        vm.setSource(MusicSource::kugou);
        QCOMPARE(sourceSpy.count(), 1);
        QVERIFY(vm.boardsError().isEmpty());
        // Readable JSON this time, but a status other than 1 counts as a failure and gives the
        // fixed message.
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
        LeaderboardService service(&session, {});
        LeaderboardViewModel vm(MusicSource::kuwo, &service);
        vm.loadBoards();
        vm.setSource(MusicSource::kugou);
        // Index 0 is the request of loadBoards(), index 1 the one that setSource() sent.
        const auto kuwoRequest = session.requests().at(0).id;
        const auto kugouRequest = session.requests().at(1).id;

        // The older answer comes first. The boards must stay empty and the loading flag set, since
        // the newer request is still open.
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
        session.respondTo(session.requests().at(3).id, answer(kugouBoards(QStringLiteral("kugou 2"))));
        QTRY_VERIFY(!vm.isLoadingBoards());
        session.respondTo(session.requests().at(2).id, answer(kuwoBoards(QStringLiteral("kuwo 2"))));
        drainEvents();
        QCOMPARE(boardNames(vm.boards()), QStringList{QStringLiteral("kugou 2")});
        QVERIFY(!vm.isLoadingBoards());
    }

    // There is nothing to compare here: both requests are answered after their view models were
    // deleted, and the test has to run through to its end. The service and the session are still
    // alive at that point, so the answers are really delivered.
    void answerAfterViewModelGone()
    {
        FakeUrlSession session;
        session.setAutoRespond(false);
        LeaderboardService service(&session, {});
        auto *vm = new LeaderboardViewModel(MusicSource::kuwo, &service);
        auto *detail = new LeaderboardDetailViewModel(item(MusicSource::kuwo, QStringLiteral("16")), &service, {});
        vm->loadBoards();
        detail->load();
        delete vm;
        delete detail;
        session.deliverAll();
        drainEvents();
    }

    void songsLoadFailAndRetry()
    {
        FakeUrlSession session;
        session.setAutoRespond(false);
        LeaderboardService service(&session, {});
        // The last argument looks up the adapter for cover searches; this test is about the songs
        // alone and passes none.
        LeaderboardDetailViewModel vm(item(MusicSource::kugou, QStringLiteral("8888")), &service, {});
        QCOMPARE(session.requests().size(), 0);

        vm.load();
        QVERIFY(vm.isLoading());
        // load() without an argument asks for page 1, and the board id of the item goes into the
        // query as rankid.
        QVERIFY(session.lastRequest().url.query().contains(QStringLiteral("page=1&rankid=8888")));
        session.respondTo(session.requests().last().id, answer(R"({"errcode":0,"data":{"info":[{"songname":"A"},{"songname":"B"}]}})"));
        QTRY_VERIFY(!vm.isLoading());
        QCOMPARE(songNames(vm.songs()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

        vm.load(2);
        QVERIFY(vm.songs().isEmpty());   // every load starts from an empty list
        QVERIFY(session.lastRequest().url.query().contains(QStringLiteral("page=2&rankid=8888")));
        // A failure of the connection itself, with no body to decode; the view model shows its
        // text unchanged.
        FakeUrlSession::Canned failure;
        failure.error = neterror::make(neterror::NotConnectedToInternet, QStringLiteral("网络连接已断开"));
        session.respondTo(session.requests().last().id, failure);
        QTRY_COMPARE(vm.error(), QStringLiteral("网络连接已断开"));
        QVERIFY(vm.songs().isEmpty());
        QVERIFY(!vm.isLoading());

        // A new load clears the error when it starts, before an answer is there. The request stays
        // open at the end of the test.
        vm.load();
        QVERIFY(vm.error().isEmpty());
        QVERIFY(vm.isLoading());
    }

    void staleSongsDropped()
    {
        FakeUrlSession session;
        session.setAutoRespond(false);
        LeaderboardService service(&session, {});
        LeaderboardDetailViewModel vm(item(MusicSource::kuwo, QStringLiteral("16")), &service, {});
        vm.load(1);
        vm.load(2);
        // Page 1 is answered while page 2 is running: its song must not appear, nor may it end the
        // loading.
        session.respondTo(session.requests().at(0).id, answer(kuwoSongs(1, QStringLiteral("old"))));
        drainEvents();
        QVERIFY(vm.isLoading());
        QVERIFY(vm.songs().isEmpty());
        session.respondTo(session.requests().at(1).id, answer(kuwoSongs(1, QStringLiteral("new"))));
        QTRY_VERIFY(!vm.isLoading());
        QCOMPARE(songNames(vm.songs()), QStringList{QStringLiteral("new 0")});
    }

    // Only KuWo rank lists search covers: the first 30 songs, by name, a space and artist.
    void coverSearchesStarted_data()
    {
        // body is the whole answer of the board request, and searches the number of cover searches
        // it must lead to.
        QTest::addColumn<MusicSource>("source");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("searches");
        // 45 songs against the limit of 30: the songs 30 to 44 keep the board picture and are not
        // searched.
        QTest::newRow("kuwo 45 songs") << MusicSource::kuwo << kuwoSongs(45) << 30;
        QTest::newRow("kuwo 3 songs") << MusicSource::kuwo << kuwoSongs(3) << 3;
        QTest::newRow("kuwo empty") << MusicSource::kuwo << kuwoSongs(0) << 0;
        QTest::newRow("kugou") << MusicSource::kugou << QByteArray(R"({"errcode":0,"data":{"info":[{"songname":"A"}]}})") << 0;
    }

    void coverSearchesStarted()
    {
        QFETCH(MusicSource, source);
        QFETCH(QByteArray, body);
        QFETCH(int, searches);
        FakeUrlSession session;
        // Answers every request by itself with the body of the row, since the order of answers
        // does not matter here.
        session.setHandler([&](const UrlRequest &) { return answer(body); });
        LeaderboardService service(&session, {});
        FakeAdapter kuwo(QStringLiteral("kw"));
        LeaderboardDetailViewModel vm(item(source, QStringLiteral("16")), &service,
                                      [&](MusicSource s) -> MusicSourceProtocol * { return s == MusicSource::kuwo ? &kuwo : nullptr; });
        vm.load();
        QTRY_VERIFY(!vm.isLoading());
        QCOMPARE(kuwo.calls.size(), searches);
        if (searches > 0) {
            // The recorded call holds the search text, then the page after the bar: the first
            // result page is all that is asked for.
            QCOMPARE(kuwo.calls.first(), QStringLiteral("search song 0 artist 0|1"));
            // With 45 songs the last search is for "song 29", so the first 30 rows are taken, in
            // order.
            QCOMPARE(kuwo.calls.last(), QStringLiteral("search song %1 artist %1|1").arg(searches - 1));
        }
    }

    void coverPicked_data()
    {
        // The song on the board is always "Sunny Day" by "周 杰伦" with the id 7; results is what the
        // search finds and expected the cover the row ends with.
        QTest::addColumn<QList<Song>>("results");
        QTest::addColumn<QString>("expected");
        const auto hit = [](const QString &name, const QString &artist, const QString &id, std::optional<QString> cover) {
            return song(name, artist, id, std::move(cover));
        };
        const QString name = QStringLiteral("Sunny Day");
        const QString artist = QStringLiteral("周 杰伦");
        // The first hit has the exact name and artist, the second only the id 7, and the second
        // must win.
        QTest::newRow("same id wins over same name")
            << QList<Song>{hit(name, artist, QStringLiteral("x"), QStringLiteral("http://c/a.jpg")),
                           hit(QStringLiteral("other"), QStringLiteral("other"), QStringLiteral("7"), QStringLiteral("http://c/b.jpg"))}
            << QStringLiteral("http://c/b.jpg");
        QTest::newRow("normalized name and artist before first")
            << QList<Song>{hit(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("1"), QStringLiteral("http://c/first.jpg")),
                           hit(QStringLiteral("sunny\u3000 DAY"), QStringLiteral("周杰伦"), QStringLiteral("2"), QStringLiteral("http://c/match.jpg"))}
            << QStringLiteral("http://c/match.jpg");
        // The second hit shares only the artist. Name and artist must both agree, so the choice
        // falls back to the first hit.
        QTest::newRow("else the first")
            << QList<Song>{hit(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("1"), QStringLiteral("http://c/first.jpg")),
                           hit(QStringLiteral("z"), artist, QStringLiteral("2"), QStringLiteral("http://c/second.jpg"))}
            << QStringLiteral("http://c/first.jpg");
        // The hit is chosen by its id and has no cover, so the board picture stays. An empty cover
        // in the next row counts the same.
        QTest::newRow("picked without cover") << QList<Song>{hit(name, artist, QStringLiteral("7"), std::nullopt)} << kBoardPicture;
        QTest::newRow("picked with empty cover") << QList<Song>{hit(name, artist, QStringLiteral("7"), QString())} << kBoardPicture;
        QTest::newRow("no results") << QList<Song>{} << kBoardPicture;
    }

    void coverPicked()
    {
        QFETCH(QList<Song>, results);
        QFETCH(QString, expected);
        FakeUrlSession session;
        session.setHandler([](const UrlRequest &) {
            return answer(QStringLiteral(R"({"pic":"%1","musiclist":[{"id":"7","name":"Sunny Day","artist":"周 杰伦"}]})")
                              .arg(kBoardPicture).toUtf8());
        });
        LeaderboardService service(&session, {});
        FakeAdapter kuwo(QStringLiteral("kw"));
        LeaderboardDetailViewModel vm(item(MusicSource::kuwo, QStringLiteral("16")), &service,
                                      [&](MusicSource) -> MusicSourceProtocol * { return &kuwo; });
        vm.load();
        QTRY_COMPARE(kuwo.searches.size(), 1);
        QCOMPARE(kuwo.calls.first(), QStringLiteral("search Sunny Day 周 杰伦|1"));
        // Read before the search is answered, to compare with the id of the row after its cover
        // was replaced.
        const QUuid rowId = vm.songs().first().id;
        QSignalSpy rowSpy(&vm, &LeaderboardDetailViewModel::songChanged);
        kuwo.searches.first()(results);
        // Where the board picture stays no signal is due, so the test runs the pending events and
        // then counts none.
        if (expected == kBoardPicture) {
            drainEvents();
            QCOMPARE(rowSpy.count(), 0);
        } else {
            QTRY_COMPARE(rowSpy.count(), 1);
            // The signal carries the index of the changed row, and the board has one song only.
            QCOMPARE(rowSpy.first().first().toInt(), 0);
        }
        QCOMPARE(vm.songs().first().coverURL, std::optional<QString>(expected));
        QCOMPARE(vm.songs().first().id, rowId);   // the row keeps its identity
    }

    void failedSearchChangesNothing()
    {
        FakeUrlSession session;
        session.setHandler([](const UrlRequest &) { return answer(kuwoSongs(2)); });
        LeaderboardService service(&session, {});
        FakeAdapter kuwo(QStringLiteral("kw"));
        LeaderboardDetailViewModel vm(item(MusicSource::kuwo, QStringLiteral("16")), &service,
                                      [&](MusicSource) -> MusicSourceProtocol * { return &kuwo; });
        vm.load();
        QTRY_COMPARE(kuwo.searches.size(), 2);
        QSignalSpy songsSpy(&vm, &LeaderboardDetailViewModel::songsChanged);
        // A failed cover search is not an error of the screen: the songs are there, so the error
        // text must stay empty.
        kuwo.searches[0](adaptererror::make(adaptererror::NoData));
        // This search succeeds, but its cover is the board picture the row already has.
        kuwo.searches[1](QList<Song>{song(QStringLiteral("song 1"), QStringLiteral("artist 1"), QStringLiteral("1"), kBoardPicture)});
        drainEvents();
        QCOMPARE(songsSpy.count(), 0);
        QVERIFY(vm.error().isEmpty());
    }

    // Searches of an earlier load are dropped: by the token once a newer load has succeeded,
    // by the row check while it runs.
    void staleCoversDropped()
    {
        FakeUrlSession session;
        session.setAutoRespond(false);
        LeaderboardService service(&session, {});
        FakeAdapter kuwo(QStringLiteral("kw"));
        LeaderboardDetailViewModel vm(item(MusicSource::kuwo, QStringLiteral("16")), &service,
                                      [&](MusicSource) -> MusicSourceProtocol * { return &kuwo; });
        // The result has the id 0: it matches row 0 by id, and for row 1 it can be chosen only as
        // the first hit.
        const QList<Song> found{song(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("0"), QStringLiteral("http://c/found.jpg"))};

        vm.load();
        session.respondTo(session.requests().last().id, answer(kuwoSongs(2)));
        QTRY_COMPARE(kuwo.searches.size(), 2);

        // The list is emptied when a load starts, so the first old result meets no row it could be
        // written to.
        vm.load();   // running: no rows for the old results
        kuwo.searches[0](found);
        drainEvents();
        session.respondTo(session.requests().last().id, answer(kuwoSongs(2)));
        // The searches of both loads are kept: 0 and 1 belong to the first, 2 and 3 to the second.
        QTRY_COMPARE(kuwo.searches.size(), 4);
        // The rows are back and have the same ids and names as before, so here the row check could
        // not tell old from new and the token has to.
        kuwo.searches[1](found);   // the new load succeeded: the old token is stale
        drainEvents();
        QCOMPARE(vm.songs().at(0).coverURL, std::optional<QString>(kBoardPicture));
        QCOMPARE(vm.songs().at(1).coverURL, std::optional<QString>(kBoardPicture));
        // The counterpart: a search of the current load, answered in the same way, does change its
        // row.
        kuwo.searches[3](found);
        QTRY_COMPARE(vm.songs().at(1).coverURL, std::optional<QString>(QStringLiteral("http://c/found.jpg")));
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case and spaces") << QStringLiteral(" Sunny  DAY ") << QStringLiteral("sunnyday");
        // Tab, line feed, form feed and carriage return are removed, not replaced by a space, so
        // the letters close up.
        QTest::newRow("controls") << QStringLiteral("a\tb\nc\fd\re") << QStringLiteral("abcde");
        QTest::newRow("ideographic and no-break") << QStringLiteral("周\u3000杰\u00a0伦") << QStringLiteral("周杰伦");
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("abc");
        // The vertical tab is not among the removed characters, although QChar::isSpace() counts
        // it as a space; a switch to that function would break this row.
        QTest::newRow("vertical tab kept") << QStringLiteral("a\vb") << QStringLiteral("a\vb");
        // Lower case goes beyond ASCII, so names with accented letters match as well.
        QTest::newRow("unicode lower case") << QStringLiteral("ÄÖÜ") << QStringLiteral("äöü");
    }

    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LeaderboardDetailViewModel::normalize(text), expected);
    }
};

QTEST_GUILESS_MAIN(tst_LeaderboardViewModels)
#include "tst_leaderboardviewmodels.moc"
