#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <utility>

class QQmlEngine;
class QJSEngine;

// Requests to open a screen that lives in another tab, from wherever the user is (the player's
// script capsule opens the script library). The window carries them out. Main thread.
class ShellNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ShellNavigation *shared();
    static ShellNavigation *create(QQmlEngine *, QJSEngine *);

    // Shows the script library ("自定义源管理") on the settings tab, over any full player.
    Q_INVOKABLE void openScriptLibrary() { Q_EMIT scriptLibraryRequested(); }
    // The search field takes the keyboard (Ctrl+F).
    Q_INVOKABLE void focusSearch() { Q_EMIT searchFocusRequested(); }
    // The full player shows its lyric page (Ctrl+L); a player opened for it asks on creation.
    Q_INVOKABLE void showLyricPage() { m_lyricPageWanted = true; Q_EMIT lyricPageRequested(); }
    Q_INVOKABLE bool takeLyricPageRequest() { return std::exchange(m_lyricPageWanted, false); }

Q_SIGNALS:
    void scriptLibraryRequested();
    void searchFocusRequested();
    void lyricPageRequested();

private:
    using QObject::QObject;
    bool m_lyricPageWanted = false;
};
