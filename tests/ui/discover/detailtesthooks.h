#pragma once

#include "appfakes/fakecatalogsource.h"
#include "appfakes/fakefavoritesstore.h"
#include "appfakes/fakeplayercontrol.h"

#include "core/library/recentplaymanager.h"
#include "platform/defaults/settingsstore.h"
#include "shellnavigation.h"

#include <QObject>

#include <memory>

class QQmlEngine;

// The detail screens' services for the QML tests and the grabs: a catalog the test answers, fake
// favourites and player, and the real recent plays over a memory store.
class DetailTestHooks : public QObject {
    Q_OBJECT
public:
    explicit DetailTestHooks(QObject *parent = nullptr);
    ~DetailTestHooks() override;

    void installInto(QQmlEngine *engine);

    // Starts afresh: no requests, nothing starred or played, an empty history.
    Q_INVOKABLE void reset();
    Q_INVOKABLE QStringList requests() const { return m_catalog->requests; }
    Q_INVOKABLE int pending() const { return int(m_catalog->pending()); }
    // Answers the request at index with count songs (realistic names; count < 0: the showcase).
    Q_INVOKABLE bool answerSongs(int index, int count);
    Q_INVOKABLE bool fail(int index, const QString &message);
    Q_INVOKABLE QStringList playerCalls() const { return m_player->calls; }
    Q_INVOKABLE bool showFullPlayer() const { return m_navigation->showFullPlayer(); }
    Q_INVOKABLE QStringList starredIds() const;
    Q_INVOKABLE int starredTotal(const QString &id) const;
    // The history: the showcase songs, newest first.
    Q_INVOKABLE void seedRecent();
    Q_INVOKABLE int recentCount() const { return int(m_recent->recentSongs().size()); }
    Q_INVOKABLE void setPlaying(const QString &name, const QString &artist);

private:
    void install();

    std::unique_ptr<FakeCatalogSource> m_catalog;
    std::unique_ptr<FakeFavoritesStore> m_favorites;
    std::unique_ptr<FakePlayerControl> m_player;
    std::unique_ptr<ShellNavigation> m_navigation;
    std::unique_ptr<MemorySettingsStore> m_settings;
    std::unique_ptr<RecentPlayManager> m_recent;
};
