#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <utility>

class QQmlEngine;
class QJSEngine;

// Requests to open a screen that lives in another tab, from wherever the user is (the player's
// script capsule opens the script library), and whether the full player is shown. The window
// carries them out. Main thread.
class ShellNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer NOTIFY showFullPlayerChanged FINAL)
public:
    // The app's own (main.cpp hands it to AppServices); a test may make its own.
    explicit ShellNavigation(QObject *parent = nullptr) : QObject(parent) {}
    static ShellNavigation *shared();
    static ShellNavigation *create(QQmlEngine *, QJSEngine *);

    // Shows the script library ("自定义源管理") on the settings tab, over any full player.
    Q_INVOKABLE void openScriptLibrary() { Q_EMIT scriptLibraryRequested(); }
    // The search field takes the keyboard (Ctrl+F).
    Q_INVOKABLE void focusSearch() { Q_EMIT searchFocusRequested(); }
    // The full player shows its lyric page (Ctrl+L); a player opened for it asks on creation.
    Q_INVOKABLE void showLyricPage() { m_lyricPageWanted = true; Q_EMIT lyricPageRequested(); }
    Q_INVOKABLE bool takeLyricPageRequest() { return std::exchange(m_lyricPageWanted, false); }

    // The full player over the tabs (a song started from a list, the mini player, Ctrl+L).
    bool showFullPlayer() const { return m_showFullPlayer; }
    Q_INVOKABLE void openFullPlayer() { setShowFullPlayer(true); }
    Q_INVOKABLE void closeFullPlayer() { setShowFullPlayer(false); }
    void setShowFullPlayer(bool show);

Q_SIGNALS:
    void scriptLibraryRequested();
    void searchFocusRequested();
    void lyricPageRequested();
    void showFullPlayerChanged();

private:
    bool m_lyricPageWanted = false;
    bool m_showFullPlayer = false;
};
