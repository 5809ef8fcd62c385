#pragma once

#include "core/player/playerfixture.h"
#include "fakes/fakeurlsession.h"

#include <QObject>
#include <QStringList>

class PlayerAppearanceManager;
class SeekCacheManager;

// The settings screens on fakes for the screen tests and the grabs: a real player, appearance
// settings and seek cache on a private store and folder, canned release answers, and a record
// of the addresses handed to the desktop. Reachable from QML as TestHooks.
class SettingsTestHooks : public QObject {
    Q_OBJECT
public:
    explicit SettingsTestHooks(QObject *parent = nullptr);
    ~SettingsTestHooks() override;

    // Fresh store, folder, player and answers; the next screen's view models use them.
    Q_INVOKABLE void reset();

    Q_INVOKABLE void writeCacheFile(const QString &name, int bytes);
    Q_INVOKABLE int cacheFileCount() const;
    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }

    // The next update checks get this release, or fail.
    Q_INVOKABLE void answerRelease(const QString &tag, const QString &downloadUrl);
    Q_INVOKABLE void answerFailure();
    // Moves the clock over the pause before the next retry, when one waits.
    Q_INVOKABLE bool advanceRetry();

    Q_INVOKABLE double skipInterval() const;
    Q_INVOKABLE bool lockScreenLyrics() const;
    Q_INVOKABLE void setSkipIntervalElsewhere(double seconds);
    Q_INVOKABLE int skipWrites() const { return m_skipWrites; }
    // A screen reader's action on an item; false when the item does not offer it.
    Q_INVOKABLE bool accessibleAction(QObject *item, const QString &action) const;

    PlayerAppearanceManager *appearance() const { return m_appearance.get(); }

private:
    void install();

    std::unique_ptr<PlayerFixture> m_player;
    std::unique_ptr<FakeUrlSession> m_session;
    std::unique_ptr<PlayerAppearanceManager> m_appearance;
    std::unique_ptr<SeekCacheManager> m_cache;
    QStringList m_opened;
    int m_skipWrites = 0;
};
