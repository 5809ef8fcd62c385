#pragma once

#include "appfakes/fakeplayercontrol.h"
#include "favoritesfixture.h"
#include "shellnavigation.h"

#include <QObject>
#include <QUrl>

class QQmlEngine;

// The favourites screens' services for the QML tests and the grabs: the real store on a
// temporary folder and a fake player, installed as the app's services.
class FavoritesTestHooks : public QObject {
    Q_OBJECT
public:
    explicit FavoritesTestHooks(QObject *parent = nullptr);
    ~FavoritesTestHooks() override;

    void installInto(QQmlEngine *engine);
    FavoritesFixture &fixture() { return *m_fixture; }

    // A fresh store: "four" (A, B, C, D, then the default playlist, in manual order, C with three
    // songs), "showcase" (realistic names and starred entries) or "empty".
    Q_INVOKABLE void seed(const QString &kind);
    Q_INVOKABLE QStringList storedOrder() const { return m_fixture->storedOrder(); }
    // The order of user playlists as written in the playlists file.
    Q_INVOKABLE QStringList writtenOrder() const;
    Q_INVOKABLE QStringList songIds(const QString &playlistId);
    Q_INVOKABLE QString playlistIdNamed(const QString &name);
    Q_INVOKABLE QString playlistName(const QString &playlistId);
    Q_INVOKABLE int playlistCount() const { return int(m_fixture->manager().playlists().size()); }
    Q_INVOKABLE QUrl fixtureUrl(const QString &name) const;
    Q_INVOKABLE QUrl tempUrl(const QString &name) const;
    Q_INVOKABLE bool exists(const QUrl &url) const;
    Q_INVOKABLE int playedCount() const { return int(m_fixture->played().size()); }
    Q_INVOKABLE bool showFullPlayer() const { return m_navigation.showFullPlayer(); }

private:
    void install();

    std::unique_ptr<FavoritesFixture> m_fixture;
    FakePlayerControl m_player;
    ShellNavigation m_navigation{nullptr};
};
