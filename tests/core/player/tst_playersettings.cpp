/*
 * Runs PlayerSettings against an in-memory store and checks both what a getter returns and what
 * lands under the stored keys. Constructing the object is itself a step under test, since it may
 * write the sign migration, so each test prepares the store first and then builds the settings on
 * it. Building a second object on the same store stands for the next start and shows that the
 * values come from the store.
 */
#include "core/player/lyrictranslation.h"
#include "core/player/playersettings.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"

#include <QSignalSpy>
#include <QTest>

// The settings the player follows: what a first start stores, the one-time flip of old lyric
// offsets, and that each assignment is stored.
class tst_PlayerSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshInstallWritesOnlyTheMigrationFlag()
    {
        MemorySettingsStore store;
        PlayerSettings s(&store);
        // Defaults are answered from code and not written back, so the flag is the single key
        // present after a first start.
        QCOMPARE(store.keys(), QStringList{settingkeys::kLyricSyncOffsetMigrated.name});
        QCOMPARE(*store.boolean(settingkeys::kLyricSyncOffsetMigrated.name), true);
        QCOMPARE(s.lyricSyncOffset(), -0.55);
        QVERIFY(s.autoTranslateLyrics());
        QVERIFY(s.lockScreenLyricsEnabled());
        QCOMPARE(s.remoteSkipInterval(), 15.0);
    }

    void lyricOffsetMigration_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("migrated");
        QTest::addColumn<double>("expected");
        // Without the flag the sign is turned once, 0.55 to -0.55; with it, 0.2 is read as it
        // stands.
        QTest::newRow("old positive") << 0.55 << false << -0.55;
        QTest::newRow("old negative") << -0.3 << false << 0.3;
        QTest::newRow("already migrated") << 0.2 << true << 0.2;
    }

    void lyricOffsetMigration()
    {
        QFETCH(double, stored);
        QFETCH(bool, migrated);
        QFETCH(double, expected);
        MemorySettingsStore store;
        store.setReal(QStringLiteral("lyricSyncOffset"), stored);
        if (migrated)
            store.setBoolean(QStringLiteral("lyricSyncOffsetSignMigratedV1"), true);
        // Attached after the store is seeded, so the seeding writes are not counted.
        QSignalSpy writes(&store, &SettingsStore::changed);
        {
            PlayerSettings s(&store);
            QCOMPARE(s.lyricSyncOffset(), expected);
        }
        // A migration costs two writes, the turned offset and the flag. The settings object is
        // already gone here, so its destruction is covered too.
        QCOMPARE(writes.count(), migrated ? 0 : 2);
        QCOMPARE(*store.real(QStringLiteral("lyricSyncOffset")), expected);
        // A second start takes the stored value unchanged.
        PlayerSettings again(&store);
        QCOMPARE(again.lyricSyncOffset(), expected);
    }

    // The translation switch and the offset are stored on every assignment (also unchanged),
    // under the keys the translator and earlier versions read.
    void assignmentsAreStored()
    {
        MemorySettingsStore store;
        store.setBoolean(QString(settingkeys::kAutoTranslateLyrics.name), false);
        PlayerSettings s(&store);
        QVERIFY(!s.autoTranslateLyrics());
        QSignalSpy writes(&store, &SettingsStore::changed);
        QSignalSpy translate(&s, &PlayerSettings::autoTranslateLyricsChanged);
        QSignalSpy offset(&s, &PlayerSettings::lyricSyncOffsetChanged);
        s.setAutoTranslateLyrics(true);
        s.setAutoTranslateLyrics(true);
        s.setLyricSyncOffset(0.25);
        s.setLockScreenLyricsEnabled(false);
        s.setRemoteSkipInterval(30.4);
        // Five setter calls give five writes; the repeated true is written and signalled again.
        QCOMPARE(writes.count(), 5);
        QCOMPARE(translate.count(), 2);
        QCOMPARE(offset.count(), 1);
        QCOMPARE(offset.at(0).at(0).toDouble(), 0.25);
        QCOMPARE(*store.boolean(QStringLiteral("autoTranslateLyrics")), true);
        QCOMPARE(*store.real(QStringLiteral("lyricSyncOffset")), 0.25);
        QCOMPARE(*store.boolean(QStringLiteral("kLockScreenLyricsEnabled")), false);
        // 30.4 is stored as the whole number 30.0.
        QCOMPARE(*store.real(QStringLiteral("kRemoteSkipInterval")), 30.0);

        PlayerSettings again(&store);
        QVERIFY(again.autoTranslateLyrics());
        QCOMPARE(again.lyricSyncOffset(), 0.25);
        QVERIFY(!again.lockScreenLyricsEnabled());
        QCOMPARE(again.remoteSkipInterval(), 30.0);
    }
};

QTEST_GUILESS_MAIN(tst_PlayerSettings)
#include "tst_playersettings.moc"
