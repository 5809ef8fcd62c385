#pragma once

#include "homefixture.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

class QQmlEngine;

// The home screen's services for the QML tests and the grabs: the real discover state over
// fake adapters, the rank-list service over a waiting URL session, and the appearance
// settings, installed as the app's services. Requests wait until a test answers them.
class HomeTestHooks : public QObject {
    Q_OBJECT
public:
    explicit HomeTestHooks(QObject *parent = nullptr);
    ~HomeTestHooks() override;

    void installInto(QQmlEngine *engine);
    HomeFixture &fixture() { return *m_fixture; }

    // A fresh state: the platform's source code and the landing setting ("playlist" or
    // "rankList"). Screens made before keep the old services.
    Q_INVOKABLE void reset(const QString &platform, const QString &landing);
    Q_INVOKABLE void setLanding(const QString &landing);
    // Calls the current platform's adapter received, oldest first.
    Q_INVOKABLE QStringList calls() const;
    Q_INVOKABLE QString currentSource() const;
    // Answers the newest square request of the current platform with n showcase playlists.
    Q_INVOKABLE void answerSquare(int count, const QString &coverUrl = kCover);
    // Answers the newest tag request with two categories (the second without tags).
    Q_INVOKABLE void answerTags();
    Q_INVOKABLE int pendingBoardRequests() const { return m_fixture->session.pendingCount(); }
    // The host of the newest rank-list request.
    Q_INVOKABLE QString lastBoardHost() const;
    Q_INVOKABLE void answerBoards(int count);
    Q_INVOKABLE void failBoards();

    static const QString kCover;
    // A drawn cover under kCover in the shared picture cache.
    static void cacheCover();

private:
    void install();

    std::unique_ptr<HomeFixture> m_fixture;
};
