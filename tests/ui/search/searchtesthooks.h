#pragma once

#include "searchfixture.h"

#include <QObject>

class QQmlEngine;

// Fakes behind the search screen for its Quick tests and grabs: every platform answers from a
// worker thread, kw pages through canned songs, and a real player on fakes takes the queue.
class SearchTestHooks : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer NOTIFY changed)
    Q_PROPERTY(int queueLength READ queueLength NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
public:
    explicit SearchTestHooks(QObject *parent = nullptr);
    ~SearchTestHooks() override;

    SearchFixture &fixture() { return m_fixture; }
    PlayerParts &parts() { return m_parts; }

    bool showFullPlayer() const;
    int queueLength() const;
    int currentIndex() const;

    // kw answers pages 1..fullPages with pageSize songs each, then an empty page.
    Q_INVOKABLE void setKwPages(int fullPages, int pageSize);
    // Platform playlists for kw, one page.
    Q_INVOKABLE void setKwPlaylists(int count);
    Q_INVOKABLE QStringList calls(const QString &code) const;
    Q_INVOKABLE void addHistory(const QString &term);
    // Clears history, calls, player state and canned answers.
    Q_INVOKABLE void reset();
    void installInto(QQmlEngine *engine);

Q_SIGNALS:
    void changed();

private:
    SearchFixture m_fixture;
    PlayerParts m_parts;
};
