/*
 * Drives SourceManager with fake adapters that log requests in `calls` and keep their completions,
 * so a test decides when, in which order and with what result a request is answered. A
 * MemorySettingsStore holds the chosen platform, which lets a test preset it before construction
 * and read back what a switch writes. Playlist, song and tag answers take effect on a later turn
 * of the event loop, so the tests wait with the QTRY_ macros before they read the new state.
 * Between them the cases cover the start platform, switching, paging, overtaken answers and an
 * answer that outlives the manager.
 */
#include "core/services/discovery/sourcemanager.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include "fakeadapter.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The five platforms' adapters with their real sort options.
struct Adapters {
    // Option order matters: the first entry is the sort that a newly selected platform is expected
    // to report, so kuwo starts on 最热 and kugou on 推荐.
    FakeAdapter kuwo{QStringLiteral("kw"), {{QStringLiteral("最热"), QStringLiteral("hot")}, {QStringLiteral("最新"), QStringLiteral("new")}}};
    FakeAdapter kugou{QStringLiteral("kg"), {{QStringLiteral("推荐"), QStringLiteral("5")}, {QStringLiteral("最热"), QStringLiteral("6")},
                                             {QStringLiteral("最新"), QStringLiteral("7")}}};
    FakeAdapter qq{QStringLiteral("tx"), {{QStringLiteral("推荐"), QStringLiteral("5")}, {QStringLiteral("最热"), QStringLiteral("5_hot")},
                                          {QStringLiteral("最新"), QStringLiteral("2")}}};
    FakeAdapter netease{QStringLiteral("wy"), {{QStringLiteral("最热"), QStringLiteral("hot")}, {QStringLiteral("最新"), QStringLiteral("new")}}};
    FakeAdapter migu{QStringLiteral("mg"), {{QStringLiteral("推荐"), QStringLiteral("recommend")}}};

    // Returns a reference, so the test inspects the same object the manager sends its requests to.
    FakeAdapter &of(MusicSource s)
    {
        switch (s) {
        case MusicSource::kuwo: return kuwo;
        case MusicSource::kugou: return kugou;
        case MusicSource::qq: return qq;
        case MusicSource::netease: return netease;
        case MusicSource::migu: return migu;
        }
        // Reached only for a value outside the cases above; the switch has no default, so the
        // function still needs a return here.
        return kuwo;
    }
    // The lambda keeps a pointer to this struct. Adapters must therefore stay in place and outlive
    // the managers using the lookup, which is why the tests declare it before the manager.
    AdapterLookup lookup()
    {
        return [this](MusicSource s) -> MusicSourceProtocol * { return &of(s); };
    }
};

Playlist playlist(const QString &id)
{
    Playlist p;
    p.sourceId = id;
    p.title = id;
    return p;
}

// Reduces playlists to their ids in list order, so one comparison checks both content and order.
QStringList ids(const QList<Playlist> &playlists)
{
    return texts(playlists, [](const Playlist &p) { return p.sourceId; });
}

QStringList names(const QList<Song> &songs)
{
    return texts(songs, [](const Song &s) { return s.name; });
}

// Handed to a completion in place of a list; the same callback takes either a result or an error.
const Error kFailure = adaptererror::make(adaptererror::InvalidResponse);

} // namespace

class tst_SourceManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void construction_data()
    {
        // The optional keeps a missing key, as on first launch, apart from a key that holds a
        // string.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<MusicSource>("expected");
        QTest::addColumn<QString>("sortName");
        QTest::addColumn<int>("sortCount");
        QTest::newRow("first launch") << std::optional<QString>() << MusicSource::kuwo << QStringLiteral("最热") << 2;
        QTest::newRow("tx") << std::optional<QString>(QStringLiteral("tx")) << MusicSource::qq << QStringLiteral("推荐") << 3;
        QTest::newRow("mg") << std::optional<QString>(QStringLiteral("mg")) << MusicSource::migu << QStringLiteral("推荐") << 1;
        QTest::newRow("wy") << std::optional<QString>(QStringLiteral("wy")) << MusicSource::netease << QStringLiteral("最热") << 2;
        // An id that matches none of the five platforms falls back to kuwo instead of failing.
        QTest::newRow("ov") << std::optional<QString>(QStringLiteral("ov")) << MusicSource::kuwo << QStringLiteral("最热") << 2;
        // Ids are matched with their case: "KG" is not "kg", so this also ends up on kuwo.
        QTest::newRow("upper case") << std::optional<QString>(QStringLiteral("KG")) << MusicSource::kuwo << QStringLiteral("最热") << 2;
        QTest::newRow("empty") << std::optional<QString>(QString()) << MusicSource::kuwo << QStringLiteral("最热") << 2;
    }

    void construction()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(MusicSource, expected);
        QFETCH(QString, sortName);
        QFETCH(int, sortCount);
        MemorySettingsStore settings;
        if (stored)
            settings.setString(settingkeys::kSelectedMusicSource.name, *stored);
        Adapters adapters;
        SourceManager manager(&settings, adapters.lookup());
        QCOMPARE(manager.currentSourceType(), expected);
        QCOMPARE(manager.currentSourceName(), musicsource::displayName(expected));
        QCOMPARE(manager.selectedSortName(), sortName);
        QCOMPARE(manager.currentSortOptions().size(), sortCount);
        // Exact equality: construction asks the chosen platform for its tags once and requests no
        // playlists yet.
        QCOMPARE(adapters.of(expected).calls, QStringList{QStringLiteral("tags")});
        QVERIFY(!manager.isLoading());
        QVERIFY(manager.discoveredPlaylists().isEmpty());
        // construction writes nothing
        QCOMPARE(settings.string(settingkeys::kSelectedMusicSource.name), stored);
    }

    void switchStoresAndResets()
    {
        MemorySettingsStore settings;
        Adapters adapters;
        SourceManager manager(&settings, adapters.lookup());
        // This completion belongs to the tag request made by the constructor. Tags, playlists and
        // songs are all filled before the switch, so that finding them empty afterwards proves
        // they were cleared.
        adapters.kuwo.tags.first()(QList<TagCategory>{TagCategory(QStringLiteral("风格"), {})});
        QTRY_COMPARE(manager.currentTags().size(), 1);
        manager.fetchPlaylists(std::nullopt);
        adapters.kuwo.playlists.first()(QList<Playlist>{playlist(QStringLiteral("p1"))});
        QTRY_COMPARE(ids(manager.discoveredPlaylists()), QStringList{QStringLiteral("p1")});
        manager.setCurrentSongs({song(QStringLiteral("s"), QString(), QString())});

        manager.switchSource(MusicSource::kugou);
        // Read without waiting: storing the id, clearing the lists and choosing the new sort all
        // happen inside switchSource().
        QCOMPARE(settings.string(settingkeys::kSelectedMusicSource.name), QStringLiteral("kg"));
        QCOMPARE(manager.currentSourceType(), MusicSource::kugou);
        QVERIFY(manager.discoveredPlaylists().isEmpty());
        QVERIFY(manager.currentSongs().isEmpty());
        QVERIFY(manager.currentTags().isEmpty());
        QCOMPARE(manager.selectedSortName(), QStringLiteral("推荐"));
        QCOMPARE(adapters.kugou.calls, QStringList{QStringLiteral("tags")});

        // the same platform again stores it again and asks for its tags again
        settings.remove(settingkeys::kSelectedMusicSource.name);
        // The key was removed just before, so finding "kg" again proves a second write and not a
        // leftover of the first.
        manager.switchSource(MusicSource::kugou);
        QCOMPARE(settings.string(settingkeys::kSelectedMusicSource.name), QStringLiteral("kg"));
        QCOMPARE(adapters.kugou.calls, (QStringList{QStringLiteral("tags"), QStringLiteral("tags")}));

        // the next launch starts on it
        SourceManager next(&settings, adapters.lookup());
        QCOMPARE(next.currentSourceType(), MusicSource::kugou);
    }

    void squareRequests()
    {
        MemorySettingsStore settings;
        Adapters adapters;
        SourceManager manager(&settings, adapters.lookup());
        // Attached after construction, so the count checked at the end covers just the requests
        // below.
        QSignalSpy loading(&manager, &SourceManager::isLoadingChanged);

        manager.fetchPlaylists(std::nullopt);
        QVERIFY(manager.isLoading());
        // With no sort or page given, the request goes out with 最新 and page 1, even though the
        // selected sort on kuwo is 最热. The dash stands for the missing tag.
        QCOMPARE(adapters.kuwo.calls.last(), QStringLiteral("playlists - 最新 1"));
        adapters.kuwo.playlists.last()(QList<Playlist>{playlist(QStringLiteral("p1"))});
        QVERIFY(manager.isLoading());   // applied on a later turn of the event loop
        QTRY_VERIFY(!manager.isLoading());
        QCOMPARE(ids(manager.discoveredPlaylists()), QStringList{QStringLiteral("p1")});

        manager.fetchPlaylists(Tag{QStringLiteral("12"), QStringLiteral("流行"), {}}, QStringLiteral("最热"), 2);
        QCOMPARE(adapters.kuwo.calls.last(), QStringLiteral("playlists 12 最热 2"));
        adapters.kuwo.playlists.last()(QList<Playlist>{playlist(QStringLiteral("p2"))});
        QTRY_COMPARE(ids(manager.discoveredPlaylists()), QStringList{QStringLiteral("p2")});   // replaced, not appended

        // a failure keeps the page on display
        manager.fetchPlaylists(std::nullopt);
        adapters.kuwo.playlists.last()(kFailure);
        QTRY_VERIFY(!manager.isLoading());
        QCOMPARE(ids(manager.discoveredPlaylists()), QStringList{QStringLiteral("p2")});
        // Three requests, the failed one included, each switch loading on and off once: 3 × 2 = 6.
        QCOMPARE(loading.count(), 6);
    }

    // Answers overtaken by a newer request, or asked for a platform the user has left, are
    // dropped; only the newest request ends the loading state.
    void staleAnswersDropped()
    {
        MemorySettingsStore settings;
        Adapters adapters;
        SourceManager manager(&settings, adapters.lookup());

        // Two requests are open at once: index 0 is the older (最新), index 1 the newer (最热). The
        // newer is answered first, so the older answer arrives when loading has already ended.
        manager.fetchPlaylists(std::nullopt, QStringLiteral("最新"));
        manager.fetchPlaylists(std::nullopt, QStringLiteral("最热"));
        adapters.kuwo.playlists[1](QList<Playlist>{playlist(QStringLiteral("new"))});
        QTRY_VERIFY(!manager.isLoading());
        adapters.kuwo.playlists[0](QList<Playlist>{playlist(QStringLiteral("old"))});
        // A dropped answer changes nothing that QTRY_ could wait for. The event loop is run
        // explicitly instead, so that a wrongly accepted answer would have had its chance to show
        // up.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(ids(manager.discoveredPlaylists()), QStringList{QStringLiteral("new")});

        // a square and a song request: the first to finish does not end the other's loading
        manager.fetchPlaylists(std::nullopt);
        manager.fetchSongs(QStringLiteral("pl"));
        adapters.kuwo.playlists.last()(QList<Playlist>{playlist(QStringLiteral("p"))});
        QTRY_COMPARE(ids(manager.discoveredPlaylists()), QStringList{QStringLiteral("p")});
        // The playlists are in but the song request is still open, so loading has to stay on until
        // that one is answered too.
        QVERIFY(manager.isLoading());
        adapters.kuwo.songs.last()(QList<Song>{song(QStringLiteral("s1"), QString(), QString())});
        QTRY_VERIFY(!manager.isLoading());

        // switching drops what was asked of the platform left
        manager.fetchPlaylists(std::nullopt);
        manager.fetchSongs(QStringLiteral("pl2"));
        manager.switchSource(MusicSource::migu);
        // Loading ends at once on a switch, although both kuwo requests are still unanswered.
        QVERIFY(!manager.isLoading());
        adapters.kuwo.playlists.last()(QList<Playlist>{playlist(QStringLiteral("kuwo page"))});
        adapters.kuwo.songs.last()(QList<Song>{song(QStringLiteral("kuwo song"), QString(), QString())});
        // The constructor's tag request has been open since the start of the test, so all three
        // kinds of answer now arrive late.
        adapters.kuwo.tags.first()(QList<TagCategory>{TagCategory(QStringLiteral("kuwo tags"), {})});
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(manager.discoveredPlaylists().isEmpty());
        QVERIFY(manager.currentSongs().isEmpty());
        QVERIFY(manager.currentTags().isEmpty());
        // The counterpart to the dropped answers: the new platform's tags are accepted, so the
        // empty lists above don't come from a manager that ignores everything.
        adapters.migu.tags.last()(QList<TagCategory>{TagCategory(QStringLiteral("migu tags"), {})});
        QTRY_COMPARE(manager.currentTags().size(), 1);
        QCOMPARE(manager.currentTags().first().name, QStringLiteral("migu tags"));
    }

    void songs()
    {
        MemorySettingsStore settings;
        settings.setString(settingkeys::kSelectedMusicSource.name, QStringLiteral("wy"));
        Adapters adapters;
        SourceManager manager(&settings, adapters.lookup());

        manager.fetchSongs(QStringLiteral("3778678"));
        QCOMPARE(adapters.netease.calls.last(), QStringLiteral("detail 3778678"));
        adapters.netease.songs.last()(QList<Song>{song(QStringLiteral("a"), QString(), QString())});
        QTRY_COMPARE(names(manager.currentSongs()), QStringList{QStringLiteral("a")});

        // An explicit source sends the request to that platform's adapter, although wy is the
        // current one.
        manager.fetchSongs(QStringLiteral("qq1"), MusicSource::qq);
        QCOMPARE(adapters.qq.calls.last(), QStringLiteral("detail qq1"));
        adapters.qq.songs.last()(kFailure);
        QTRY_VERIFY(!manager.isLoading());
        // A failed song request ends loading but leaves the earlier songs in place.
        QCOMPARE(names(manager.currentSongs()), QStringList{QStringLiteral("a")});
    }

    void answerAfterManagerGone()
    {
        MemorySettingsStore settings;
        Adapters adapters;
        auto *manager = new SourceManager(&settings, adapters.lookup());
        manager->fetchPlaylists(std::nullopt);
        // Takes a copy of the callback, which stays callable after the manager is deleted. Calling
        // it must not reach into the destroyed object, neither directly nor through an event
        // queued for later.
        auto completion = adapters.kuwo.playlists.last();
        delete manager;
        completion(QList<Playlist>{playlist(QStringLiteral("p"))});
        QTest::qWait(0);
        QCoreApplication::processEvents();   // nothing to touch, nothing crashes
    }
};

QTEST_GUILESS_MAIN(tst_SourceManager)
#include "tst_sourcemanager.moc"
