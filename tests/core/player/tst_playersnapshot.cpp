// The snapshot of the last playback: writing, pacing and the restore after launch.
#include "playerfixture.h"
#include "platform/defaults/settingkeys.h"

#include <QJsonArray>
#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// A missing key and unparsable bytes both come back as an empty object, so tests that must tell
// absence from zero use contains() or a default of -1.
QJsonObject storedSnapshot(const PlayerFixture &f)
{
    const auto bytes = f.settings.data(settingkeys::kPlaybackSnapshot.name);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

// Writes past the player, straight into the store. It has to run before build(true) and the 350 ms
// advance, because the restore reads the record then.
void storeSnapshot(PlayerFixture &f, const QJsonObject &record)
{
    f.settings.setData(settingkeys::kPlaybackSnapshot.name, QJsonDocument(record).toJson());
}

// Holds no address and no source; tests that need them insert audioUrl or source themselves.
QJsonObject trackObject(const QString &uuid, const QString &name)
{
    return QJsonObject{{QStringLiteral("trackUUID"), uuid},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("artist"), QStringLiteral("歌手")},
                       {QStringLiteral("duration"), 180}};
}

// The track's fields lie flat at the top level beside the progress. No playlist is added, so a
// restore from this record yields a queue of one entry.
QJsonObject recordWith(const QJsonObject &track, double progress)
{
    QJsonObject r = track;
    r.insert(QStringLiteral("progress"), progress);
    r.insert(QStringLiteral("wasPlaying"), true);
    r.insert(QStringLiteral("savedAt"), 1.7e9);
    return r;
}

// Upper case without braces, the form the player writes. The three differ in the first digit
// alone.
const QString kUuidA = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString kUuidB = QStringLiteral("7F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString kUuidC = QStringLiteral("8F9619FF-8B86-D011-B42D-00C04FC964FF");

} // namespace

// Most tests drive a whole player through the fixture: build() starts without a restore,
// build(true) schedules one, and advance() moves the manual time to it. Records are either put
// into the settings by hand or written by the player and read back as JSON. The queue change test
// works on PlayerSnapshot directly.
class tst_PlayerSnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripRestoresQueuePausedAtPosition()
    {
        PlayerFixture f;
        f.build();
        // Has both a built-in source and a script id. The script id is what must come back as the
        // source, so "myscript" is expected below and not a name for kuwo.
        Song scripted = makeSong(QStringLiteral("第二首"), QStringLiteral("乙"), MusicSource::kuwo,
                                 QStringLiteral("123"), QStringLiteral("myscript"), 245);
        scripted.rawJson = QStringLiteral(R"({"songmid":"abc","album":"专辑"})");
        QList<Track> queue{Track(makeSong(QStringLiteral("第一首")), QStringLiteral("https://media.example.org/1.mp3")),
                           Track(scripted, QStringLiteral("https://media.example.org/2.mp3")),
                           Track(makeSong(QStringLiteral("第三首"), QStringLiteral("丙"), MusicSource::qq, QStringLiteral("x9")))};
        f.player->setPlaylist(queue, 1);
        f.media.deliverReady();
        QVERIFY(f.player->isPlaying());
        f.media.setPosition(42.5);
        f.player->persistCurrentPlaybackState(true);

        const QJsonObject saved = storedSnapshot(f);
        // The top level names the current entry, index 1, by its id in upper case without braces.
        QCOMPARE(saved.value(u"trackUUID").toString(), queue.at(1).id().toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(saved.value(u"playlistIndex").toInt(), 1);
        QCOMPARE(saved.value(u"wasPlaying").toBool(), true);
        QCOMPARE(saved.value(u"playlist").toArray().size(), 3);
        QVERIFY(!saved.contains(u"coverUrl"));   // absent fields are left out, not null

        // The next launch, on the same store.
        PlayerFixture g;
        // Just the snapshot bytes move over, so whatever the second player shows must have come
        // from the record.
        g.settings.setData(settingkeys::kPlaybackSnapshot.name, *f.settings.data(settingkeys::kPlaybackSnapshot.name));
        g.build(true);
        // The restore is due at 350 ms: at 349 ms there is still no track, one millisecond later
        // there is.
        g.advance(349ms);
        QVERIFY(!g.player->hasCurrentTrack());
        g.advance(1ms);
        QVERIFY(g.player->hasCurrentTrack());
        QCOMPARE(g.player->playlist().size(), 3);
        QCOMPARE(g.player->currentIndex(), 1);
        const Track &restored = *g.player->currentTrack();
        QCOMPARE(restored.id(), queue.at(1).id());
        QCOMPARE(restored.name(), QStringLiteral("第二首"));
        QCOMPARE(restored.source(), std::optional<QString>(QStringLiteral("myscript")));
        QCOMPARE(restored.customId(), std::optional<QString>(QStringLiteral("123")));
        QCOMPARE(restored.rawInfo(), queue.at(1).rawInfo());
        // The third entry was built with the qq source and no script id; it reads back under the
        // short name "tx".
        QCOMPARE(g.player->playlist().at(2).source(), std::optional<QString>(QStringLiteral("tx")));
        QCOMPARE(g.player->progress(), 42.5);
        QCOMPARE(g.player->duration(), 245.0);
        QVERIFY(!g.player->isPlaying());

        // Prepared paused at the position; readiness does not start sound.
        QCOMPARE(g.media.loads().size(), 1);
        QCOMPARE(g.media.lastLoad().url, QUrl(QStringLiteral("https://media.example.org/2.mp3")));
        g.media.deliverReady();
        // The saved position is in place once the media is ready, although no play call was made.
        QCOMPARE(g.media.position(), 42.5);
        QVERIFY(!g.media.calls().contains(QStringLiteral("play")));
        QVERIFY(!g.player->isPlaying());
    }

    void restoreWithoutAddressResolvesThroughScripts()
    {
        PlayerFixture f;
        QJsonObject track = trackObject(kUuidA, QStringLiteral("歌"));
        track.insert(QStringLiteral("source"), QStringLiteral("wy"));
        track.insert(QStringLiteral("customId"), QStringLiteral("55"));
        storeSnapshot(f, recordWith(track, 0.1));
        f.build(true);
        f.advance(350ms);
        QCOMPARE(f.player->playlist().size(), 1);
        QCOMPARE(f.player->currentIndex(), 0);
        // With no stored address the track cannot be loaded directly, so the scripts are asked for
        // one, using the source kept in the record.
        QVERIFY(!f.scripts.urlRequests.isEmpty());
        QCOMPARE(f.scripts.urlRequests.first().source, QStringLiteral("wy"));
    }

    void restorePreparation_data()
    {
        QTest::addColumn<QString>("audioUrl");   // "-": absent
        QTest::addColumn<QString>("source");     // "-": absent
        QTest::addColumn<QString>("loaded");     // empty: nothing loaded
        QTest::addColumn<bool>("resolved");
        // The address is repaired before loading, "?k$v" becoming "?k=v", and no script is asked.
        QTest::newRow("stored address cleaned") << "https://e.example/a.mp3?k$v" << "wy" << "https://e.example/a.mp3?k=v" << false;
        // The space in the host makes the URL invalid, so the restore falls back to the source.
        QTest::newRow("unusable address, source") << "http://exa mple/" << "wy" << "" << true;
        QTest::newRow("foreign file, source") << "file:///etc/passwd" << "wy" << "" << true;
        // A blank source is not the same as an absent one: blank leaves nothing to ask, while
        // absent gets a default and is resolved.
        QTest::newRow("no address, blank source") << "-" << " " << "" << false;
        QTest::newRow("no address, no source") << "-" << "-" << "" << true;   // reads back as "tx"
    }

    void restorePreparation()
    {
        QFETCH(QString, audioUrl);
        QFETCH(QString, source);
        QFETCH(QString, loaded);
        QFETCH(bool, resolved);
        PlayerFixture f;
        QJsonObject track = trackObject(kUuidA, QStringLiteral("甲"));
        // The dash leaves the key out of the record, which an empty string would not do.
        if (audioUrl != u"-")
            track.insert(QStringLiteral("audioUrl"), audioUrl);
        if (source != u"-")
            track.insert(QStringLiteral("source"), source);
        storeSnapshot(f, recordWith(track, 30));
        f.build(true);
        f.advance(350ms);
        QVERIFY(f.player->hasCurrentTrack());
        // An empty string stands for no load at all, so the rows can state both outcomes in one
        // column.
        QCOMPARE(f.media.loads().isEmpty() ? QString() : f.media.lastLoad().url.toString(), loaded);
        QCOMPARE(!f.scripts.urlRequests.isEmpty(), resolved);
        // Failures after a restore stay silent and never switch sources on their own.
        drainMainQueue();
        // Looked at after the main queue has drained, so a search started from queued work would
        // show up here.
        QVERIFY(f.scripts.searches.isEmpty());
        QVERIFY(!f.player->isPlaying());
    }

    void lifeCycleWritesAtOnce()
    {
        PlayerFixture f;
        f.build();
        f.player->play(addressedTracks(1).first());
        // Attached after play(), whose own write would otherwise be counted.
        QSignalSpy writes(&f.settings, &SettingsStore::changed);
        f.player->handleDidEnterBackground();
        f.player->handleWillTerminate();
        // The clock does not move between the two calls, so neither write is held back by the 1.2
        // s pacing.
        QCOMPARE(writes.count(), 2);
    }

    void restoreSkippedWhenATrackStartedFirst()
    {
        PlayerFixture f;
        storeSnapshot(f, recordWith(trackObject(kUuidA, QStringLiteral("旧的")), 30));
        f.build(true);
        f.advance(100ms);
        const Track fresh = addressedTracks(1).first();
        f.player->play(fresh);
        // Brings the total to 400 ms, past the 350 ms at which the restore would have run.
        f.advance(300ms);
        QCOMPARE(f.player->currentTrack()->id(), fresh.id());
        // A restore would have left one entry in the queue; playing a single track leaves it
        // empty.
        QVERIFY(f.player->playlist().isEmpty());
        // Tried once only.
        f.player->restoreLastPlaybackIfNeeded();
        QCOMPARE(f.player->currentTrack()->id(), fresh.id());
    }

    void restoredIndex_data()
    {
        QTest::addColumn<QJsonValue>("playlistIndex");
        QTest::addColumn<QString>("topUuid");
        QTest::addColumn<int>("expectedIndex");
        // A usable index wins over the id: the top-level id is that of entry 0, yet index 2 is
        // taken.
        QTest::newRow("valid index") << QJsonValue(2) << kUuidA << 2;
        // 9 lies outside 0 to 2, so the id decides, and kUuidB is entry 1.
        QTest::newRow("out of range: match by id") << QJsonValue(9) << kUuidB << 1;
        // When neither the index nor the id leads to an entry, the first one is used.
        QTest::newRow("out of range, no match") << QJsonValue(-1) << QStringLiteral("F0000000-0000-0000-0000-000000000000") << 0;
        QTest::newRow("absent: match by id") << QJsonValue(QJsonValue::Undefined) << kUuidC << 2;
        QTest::newRow("bad uuid, absent index") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("nope") << 0;
        // An unreadable top-level id does not spoil the record; index 1 is valid and enough.
        QTest::newRow("bad uuid, index kept") << QJsonValue(1) << QStringLiteral("nope") << 1;
    }

    void restoredIndex()
    {
        QFETCH(QJsonValue, playlistIndex);
        QFETCH(QString, topUuid);
        QFETCH(int, expectedIndex);
        PlayerFixture f;
        QJsonObject record = recordWith(trackObject(topUuid, QStringLiteral("顶层")), 5);
        record.insert(QStringLiteral("playlist"), QJsonArray{trackObject(kUuidA, QStringLiteral("甲")),
                                                             trackObject(kUuidB, QStringLiteral("乙")),
                                                             trackObject(kUuidC, QStringLiteral("丙"))});
        // Undefined marks the rows in which the key must be missing from the record.
        if (!playlistIndex.isUndefined())
            record.insert(QStringLiteral("playlistIndex"), playlistIndex);
        storeSnapshot(f, record);
        f.build(true);
        f.advance(350ms);
        QCOMPARE(f.player->currentIndex(), expectedIndex);
        // The current track is the queue entry, not the top-level copy.
        QCOMPARE(*f.player->currentTrack(), f.player->playlist().at(expectedIndex));
        // The top-level copy carries a name of its own, so comparing names tells the queue entry
        // from it even where the ids agree.
        QCOMPARE(f.player->currentTrack()->name(), f.player->playlist().at(expectedIndex).name());
        // The saved progress of 5 s is long enough to ask for the alignment; restoredPositionRules
        // shows that 1 s is not.
        QVERIFY(f.player->playbackController()->pendingColdResumeAlignment());
    }

    void unreadableSnapshotIsKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One bad queue entry makes the whole record unreadable; the entry is not just dropped.
        QJsonObject entryWithoutName = trackObject(kUuidB, QStringLiteral("乙"));
        entryWithoutName.remove(QStringLiteral("name"));
        QJsonObject withBadEntry = recordWith(trackObject(kUuidA, QStringLiteral("甲")), 1);
        withBadEntry.insert(QStringLiteral("playlist"), QJsonArray{entryWithoutName});
        QJsonObject wrongType = recordWith(trackObject(kUuidA, QStringLiteral("甲")), 1);
        // An optional field may be absent, but when present it must have the right type; a number
        // for the cover address rejects the record.
        wrongType.insert(QStringLiteral("coverUrl"), 5);
        // A complete track without progress is still no valid snapshot.
        QJsonObject missingProgress = trackObject(kUuidA, QStringLiteral("甲"));
        QTest::newRow("not json") << QByteArray("{oops");
        QTest::newRow("entry lacks name") << QJsonDocument(withBadEntry).toJson();
        QTest::newRow("optional of wrong type") << QJsonDocument(wrongType).toJson();
        QTest::newRow("no progress") << QJsonDocument(missingProgress).toJson();
    }

    void unreadableSnapshotIsKept()
    {
        QFETCH(QByteArray, bytes);
        PlayerFixture f;
        f.settings.setData(settingkeys::kPlaybackSnapshot.name, bytes);
        f.build(true);
        f.advance(350ms);
        QVERIFY(!f.player->hasCurrentTrack());
        // The bytes must stay exactly as they were. Saving without a current track removes the
        // key, so a failed restore must not end in such a save.
        QCOMPARE(f.settings.data(settingkeys::kPlaybackSnapshot.name), std::optional<QByteArray>(bytes));
    }

    void restoredPositionRules_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("published");
        QTest::addColumn<double>("startSeconds");
        QTest::addColumn<bool>("coldAlignment");
        // A position of 1 s is kept but asks for no alignment, while 1.5 s does both. A very small
        // position such as 0.2 s, or a negative one, becomes 0.
        QTest::newRow("1 s") << 1.0 << 1.0 << 1.0 << false;
        QTest::newRow("0.2 s starts at zero") << 0.2 << 0.0 << 0.0 << false;
        QTest::newRow("1.5 s") << 1.5 << 1.5 << 1.5 << true;
        QTest::newRow("negative") << -3.0 << 0.0 << 0.0 << false;
    }

    void restoredPositionRules()
    {
        QFETCH(double, progress);
        QFETCH(double, published);
        QFETCH(double, startSeconds);
        QFETCH(bool, coldAlignment);
        PlayerFixture f;
        QJsonObject track = trackObject(kUuidA, QStringLiteral("甲"));
        track.insert(QStringLiteral("audioUrl"), QStringLiteral("https://media.example.org/a.mp3"));
        storeSnapshot(f, recordWith(track, progress));
        f.build(true);
        f.advance(350ms);
        // The position is published before the media is ready, so the display is right while
        // loading; the media itself is checked after readiness.
        QCOMPARE(f.player->progress(), published);
        f.media.deliverReady();
        QCOMPARE(f.media.position(), startSeconds);
        QCOMPARE(f.player->playbackController()->pendingColdResumeAlignment(), coldAlignment);
    }

    void noCurrentTrackRemovesSnapshot()
    {
        PlayerFixture f;
        f.settings.setData(settingkeys::kPlaybackSnapshot.name, QByteArray("{}"));
        f.build();
        f.player->persistCurrentPlaybackState(false);
        // With nothing to resume the key is removed, even for an unforced call.
        QVERIFY(!f.settings.contains(settingkeys::kPlaybackSnapshot.name));
    }

    void unforcedWritesArePaced()
    {
        PlayerFixture f;
        f.build();
        f.player->play(addressedTracks(1).first());   // a forced write
        QSignalSpy writes(&f.settings, &SettingsStore::changed);
        f.clock.advance(100ms);
        f.player->persistCurrentPlaybackState(true);
        // A forced write goes through just 100 ms after the previous one, and the pacing counts
        // from it.
        QCOMPARE(writes.count(), 1);
        f.clock.advance(1000ms);
        f.player->persistCurrentPlaybackState(false);
        // 1000 ms since the last write is too early; the next 200 ms reach the 1200 ms limit
        // exactly, and the second write passes.
        QCOMPARE(writes.count(), 1);
        f.clock.advance(200ms);
        f.player->persistCurrentPlaybackState(false);
        QCOMPARE(writes.count(), 2);
    }

    // Ten seconds after the start (its own write at 0): while playing the snapshot follows the
    // position every 1.2 s, so a kill loses little; paused nothing is written.
    void writesWhilePlayingOnly_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QList<int>>("writesAtMs");
        // Eight multiples of 1200 ms fit into ten seconds; the ninth would fall at 10800 ms.
        QTest::newRow("playing") << false << QList<int>{1200, 2400, 3600, 4800, 6000, 7200, 8400, 9600};
        QTest::newRow("paused") << true << QList<int>{};
    }
    void writesWhilePlayingOnly()
    {
        QFETCH(bool, paused);
        QFETCH(QList<int>, writesAtMs);
        PlayerFixture f;
        f.build();
        f.player->play(addressedTracks(1).first());
        drainMainQueue();
        f.media.deliverReady();
        drainMainQueue();
        QVERIFY(f.player->isPlaying());
        if (paused) {
            f.player->togglePlayPause();
            QVERIFY(!f.player->isPlaying());
        }
        const qint64 startMs = f.clock.monotonicMs();
        QList<int> writtenAtMs;
        QList<double> writtenProgress;
        connect(&f.settings, &SettingsStore::changed, this, [&](const QString &key) {
            // The signal fires for other keys too, and those writes do not belong in the list.
            if (key != settingkeys::kPlaybackSnapshot.name)
                return;
            writtenAtMs.append(int(f.clock.monotonicMs() - startMs));
            writtenProgress.append(storedSnapshot(f).value(u"progress").toDouble(-1));
        });
        for (int ms = 100; ms <= 10000; ms += 100) {
            // The position is set before time moves on, so a write at 1200 ms must already hold
            // 31.2 s and not the value of the step before.
            f.media.setPosition(ms / 1000.0 + 30);
            f.advance(100ms);
        }
        QCOMPARE(writtenAtMs, writesAtMs);
        for (int i = 0; i < writtenAtMs.size(); ++i)
            QCOMPARE(writtenProgress.at(i), writtenAtMs.at(i) / 1000.0 + 30);
        if (!writesAtMs.isEmpty())
            QCOMPARE(storedSnapshot(f).value(u"wasPlaying").toBool(false), true);
    }

    // The queue is encoded again only when it changed; every change reaches the next write.
    void queueChangesReachTheNextWrite_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << QString();
        QTest::newRow("an entry replaced in place") << QStringLiteral("replace");
        QTest::newRow("the list replaced, same length") << QStringLiteral("list");
        QTest::newRow("an entry added") << QStringLiteral("add");
        QTest::newRow("emptied") << QStringLiteral("empty");
    }
    void queueChangesReachTheNextWrite()
    {
        QFETCH(QString, change);
        // Built without the fixture, so that the two write() calls below are the sole writers of
        // the snapshot.
        MemorySettingsStore settings;
        ManualClock clock;
        PlayQueue queue(&settings);
        const QList<Track> first = addressedTracks(3);
        queue.setTracks(first);
        queue.setIndex(1);
        queue.setCurrent(first.at(1));
        PlayerSnapshot snapshot(&settings, &clock);
        // The first write encodes the queue, giving the second one an earlier encoding it could
        // wrongly reuse.
        snapshot.write(queue, 10, 200, true);

        Track renamed(makeSong(QStringLiteral("改名")), QStringLiteral("https://media.example.org/x.mp3"));
        if (change == u"replace") {
            // Entry 2 is not the current one, so the change shows in the stored playlist and not
            // at the top level.
            queue.replaceAt(2, renamed);
        } else if (change == u"list") {
            // The length stays at 3, so a check by size alone would miss this change.
            QList<Track> other = addressedTracks(3);
            other[0] = renamed;
            queue.setTracks(other);
        } else if (change == u"add") {
            QList<Track> longer = queue.tracks();
            longer.append(renamed);
            queue.setTracks(longer);
        } else if (change == u"empty") {
            queue.setTracks({});
        }
        snapshot.write(queue, 11, 200, true);

        // The same record as a snapshot that never wrote before.
        MemorySettingsStore freshSettings;
        // Having no earlier encoding, this object must encode the queue in full, which makes its
        // record the measure for the other. Both use the same unmoved clock, so a time taken from
        // it agrees as well.
        PlayerSnapshot fresh(&freshSettings, &clock);
        fresh.write(queue, 11, 200, true);
        const auto written = QJsonDocument::fromJson(*settings.data(settingkeys::kPlaybackSnapshot.name)).object();
        const auto expected = QJsonDocument::fromJson(*freshSettings.data(settingkeys::kPlaybackSnapshot.name)).object();
        QCOMPARE(written, expected);
        // For the emptied queue the size is 0, whether the list is stored empty or left out.
        QCOMPARE(written.value(u"playlist").toArray().size(), queue.tracks().size());
        // The renamed track was put into the queue in the replace, list and add cases alone.
        if (!change.isEmpty() && change != u"empty")
            QVERIFY(QJsonDocument(written).toJson().contains("改名"));
    }

    // One entry whose length JSON cannot hold must not stop every later snapshot.
    void nonFiniteNumbersStillWrite_data()
    {
        QTest::addColumn<double>("entryDuration");
        QTest::addColumn<double>("position");
        // JSON has no form for NaN or infinity. Such a duration or position is stored as 0, and so
        // is a negative position.
        QTest::newRow("nan duration") << double(NAN) << 12.0;
        QTest::newRow("inf duration") << double(INFINITY) << 12.0;
        QTest::newRow("nan position") << 100.0 << double(NAN);
        QTest::newRow("negative position") << 100.0 << -4.0;
    }

    void nonFiniteNumbersStillWrite()
    {
        QFETCH(double, entryDuration);
        QFETCH(double, position);
        PlayerFixture f;
        f.build();
        QList<Track> queue = addressedTracks(2);
        queue.append(Track(makeSong(QStringLiteral("坏"), QStringLiteral("人"), MusicSource::kuwo, {}, {}, entryDuration)));
        f.player->setPlaylist(queue, 0);
        f.media.deliverReady();
        f.media.setPosition(position);
        // Drops the record left by setPlaylist, so what is read below must come from the forced
        // write.
        f.settings.remove(settingkeys::kPlaybackSnapshot.name);
        f.player->persistCurrentPlaybackState(true);
        const QJsonObject saved = storedSnapshot(f);
        QCOMPARE(saved.value(u"playlist").toArray().size(), 3);
        // The default of -1 keeps a missing or null duration from passing as the expected 0.
        const double storedDuration = saved.value(u"playlist").toArray().at(2).toObject().value(u"duration").toDouble(-1);
        QCOMPARE(storedDuration, std::isfinite(entryDuration) ? entryDuration : 0.0);
        QCOMPARE(saved.value(u"progress").toDouble(-1), std::isfinite(position) && position >= 0 ? position : 0.0);
    }

    void outOfRangeIndexStoresMatchingEntry()
    {
        PlayerFixture f;
        f.build();
        const QList<Track> queue = addressedTracks(3);
        f.player->setPlaylist(queue, 2);
        // 7 is outside the queue of three, but the current track is still entry 2, so the write
        // finds the index by matching it.
        f.player->setCurrentIndex(7);
        f.player->persistCurrentPlaybackState(true);
        QCOMPARE(storedSnapshot(f).value(u"playlistIndex").toInt(-1), 2);

        f.player->play(Track(makeSong(QStringLiteral("不在队列"))));
        f.player->persistCurrentPlaybackState(true);
        // The playing track is in no queue position, so the index is left out rather than pointing
        // at a wrong entry; the queue itself is still saved.
        QVERIFY(!storedSnapshot(f).contains(u"playlistIndex"));
        QVERIFY(storedSnapshot(f).contains(u"playlist"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_PlayerSnapshot)
#include "tst_playersnapshot.moc"
