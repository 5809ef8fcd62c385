/*
 * Exercises the four quality levels and the way the preferred one is kept in a settings store. The
 * first tests call only static functions: text form, label, parsing and the order of fallbacks.
 * The later ones each build a manager over their own store object and read the value under
 * "preferredAudioQuality" directly. Signal spies on the store and on the manager tell a write
 * apart from a change of value.
 */
#include "core/models/audioqualitymanager.h"
#include "platform/defaults/settingsstore.h"

#include <QSignalSpy>
#include <QtTest>

using Q = AudioQualityManager::Quality;

class tst_AudioQuality : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void levels_data()
    {
        QTest::addColumn<Q>("quality");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("fallback");
        // Each fallback list starts with the level itself and steps down to 128k, so the lowest
        // level has only itself to fall back on.
        QTest::newRow("128k") << Q::k128 << u"128k"_qs << u"标准 128k"_qs << QStringList{u"128k"_qs};
        QTest::newRow("320k") << Q::k320 << u"320k"_qs << u"高音质 320k"_qs << QStringList{u"320k"_qs, u"128k"_qs};
        QTest::newRow("flac") << Q::flac << u"flac"_qs << u"无损 FLAC"_qs << QStringList{u"flac"_qs, u"320k"_qs, u"128k"_qs};
        QTest::newRow("flac24") << Q::flac24 << u"flac24bit"_qs << u"Hi-Res FLAC 24bit"_qs
                                << QStringList{u"flac24bit"_qs, u"flac"_qs, u"320k"_qs, u"128k"_qs};
    }

    void levels()
    {
        QFETCH(Q, quality);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QFETCH(QStringList, fallback);
        QCOMPARE(AudioQualityManager::rawValue(quality), raw);
        QCOMPARE(AudioQualityManager::displayName(quality), label);
        // Comparing whole optionals makes a failed parse a plain mismatch; nothing dereferences an
        // empty one.
        QCOMPARE(AudioQualityManager::fromRawValue(raw), std::optional<Q>(quality));
        QStringList order;
        for (Q q : AudioQualityManager::fallbackOrder(quality))
            order.append(AudioQualityManager::rawValue(q));
        QCOMPARE(order, fallback);
    }

    void allCasesLowestFirst()
    {
        QList<Q> reversed = AudioQualityManager::fallbackOrder(Q::flac24);
        std::reverse(reversed.begin(), reversed.end());
        // The extra parentheses keep the commas in the braced list from splitting the macro's
        // arguments.
        QCOMPARE(AudioQualityManager::allCases(), (QList<Q>{Q::k128, Q::k320, Q::flac, Q::flac24}));
        QCOMPARE(AudioQualityManager::allCases(), reversed);
    }

    void storedValueAtStart_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<Q>("expected");
        QTest::newRow("nothing stored") << std::optional<QString>() << Q::k320;
        QTest::newRow("flac24bit") << std::optional<QString>(u"flac24bit"_qs) << Q::flac24;
        QTest::newRow("128k") << std::optional<QString>(u"128k"_qs) << Q::k128;
        // Matching is case-sensitive: "FLAC" is not "flac", so the default of 320k applies.
        QTest::newRow("other case") << std::optional<QString>(u"FLAC"_qs) << Q::k320;
        QTest::newRow("empty text") << std::optional<QString>(QString()) << Q::k320;
        QTest::newRow("foreign value") << std::optional<QString>(u"999k"_qs) << Q::k320;
    }

    void storedValueAtStart()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(Q, expected);
        MemorySettingsStore settings;
        if (stored)
            settings.setString(u"preferredAudioQuality"_qs, *stored);
        // Attached after the value is seeded and before the manager exists, so the count covers
        // the constructor alone.
        QSignalSpy writes(&settings, &SettingsStore::changed);
        AudioQualityManager manager(&settings);
        QCOMPARE(manager.preferredQuality(), expected);
        // Construction writes nothing: an unknown value stays until the next assignment.
        QCOMPARE(writes.count(), 0);
        QCOMPARE(settings.string(u"preferredAudioQuality"_qs), stored);
    }

    void everyAssignmentIsStored()
    {
        MemorySettingsStore settings;
        AudioQualityManager manager(&settings);
        QSignalSpy writes(&settings, &SettingsStore::changed);
        QSignalSpy changes(&manager, &AudioQualityManager::preferredQualityChanged);

        // Assigning the current level still writes: the key was absent and now holds "320k", with
        // one write and no change signal.
        manager.setPreferred(Q::k320);   // the value it already holds
        QCOMPARE(settings.string(u"preferredAudioQuality"_qs), std::optional<QString>(u"320k"_qs));
        QCOMPARE(writes.count(), 1);
        QCOMPARE(changes.count(), 0);

        manager.setPreferred(Q::flac);
        QCOMPARE(settings.string(u"preferredAudioQuality"_qs), std::optional<QString>(u"flac"_qs));
        QCOMPARE(writes.count(), 2);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(manager.property("preferredQuality").value<Q>(), Q::flac);

        // setProperty returns true only for a declared, writable property that accepts the value;
        // an undeclared name would give false.
        QVERIFY(manager.setProperty("preferredQuality", QVariant::fromValue(Q::k128)));
        QCOMPARE(manager.preferredQuality(), Q::k128);
        QCOMPARE(settings.string(u"preferredAudioQuality"_qs), std::optional<QString>(u"128k"_qs));

        // The next run starts with the stored level.
        manager.setPreferred(Q::flac);
        // A second manager on the same store plays the restart. The stored level is flac because
        // 320k, the default, would pass even if nothing were read.
        AudioQualityManager nextRun(&settings);
        QCOMPARE(nextRun.preferredQuality(), Q::flac);
    }
};

QTEST_GUILESS_MAIN(tst_AudioQuality)
#include "tst_audioqualitymanager.moc"
