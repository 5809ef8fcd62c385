#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <utility>

class QQmlEngine;
class QJSEngine;

// Where screens go: one call per destination, each knowing its screen's address, so no screen
// names another's file. A call names the screen it comes from; the tab stack holding that screen
// pushes the destination (screenRequested). Also the requests that reach another tab (the
// player's script capsule opens the script library), whether the full player is shown, and
// the screens' short messages for the window's one toast. The window carries them out. Main
// thread.
class ShellNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showFullPlayer READ showFullPlayer NOTIFY showFullPlayerChanged FINAL)
    // Screens shown inside another rather than pushed: the discover home's rank lists, the
    // player's script-library sheet.
    Q_PROPERTY(QUrl rankListsScreen READ rankListsScreen CONSTANT FINAL)
    Q_PROPERTY(QUrl scriptLibraryScreen READ scriptLibraryScreen CONSTANT FINAL)
public:
    enum SettingsPage {
        ThemePage,
        CarSystemPage,
        HealthCenterPage,
        ListeningReportPage,
        LocalLibraryPage,
    };
    Q_ENUM(SettingsPage)

    // The app's own is shared() (main.cpp hands it to AppServices); a test may make its own. No
    // default argument: QML would then build its singleton with it instead of calling create().
    explicit ShellNavigation(QObject *parent) : QObject(parent) {}
    static ShellNavigation *shared();
    // The QML singleton: the shared one, which main.cpp also gives AppServices.
    static ShellNavigation *create(QQmlEngine *, QJSEngine *);

    // A catalogue playlist: sourceCode and playlistId, with title, coverUrl, author, total and
    // playCount when known. Nothing happens without an id.
    Q_INVOKABLE void openPlaylist(QObject *from, const QVariantMap &playlist);
    // A rank list's songs: sourceCode, boardId and name, with coverUrl when known.
    Q_INVOKABLE void openRankList(QObject *from, const QVariantMap &board);
    Q_INVOKABLE void openRecentPlays(QObject *from);
    // One of the user's own playlists; exporter is the favourites view model that exports it.
    Q_INVOKABLE void openFavoritePlaylist(QObject *from, const QString &playlistId, QObject *exporter);
    Q_INVOKABLE void openSettingsPage(QObject *from, ShellNavigation::SettingsPage page);
    // Where that page lives (whether it is built in can be asked of it).
    Q_INVOKABLE static QUrl settingsPageScreen(ShellNavigation::SettingsPage page);

    // The script library ("自定义源管理"): from a page, on that page's stack; with no page, on
    // the settings tab, over any full player.
    Q_INVOKABLE void openScriptLibrary(QObject *from = nullptr);
    // The search field takes the keyboard (Ctrl+F).
    Q_INVOKABLE void focusSearch() { Q_EMIT searchFocusRequested(); }
    // The full player shows its lyric page (Ctrl+L); a player opened for it asks on creation.
    Q_INVOKABLE void showLyricPage() { m_lyricPageWanted = true; Q_EMIT lyricPageRequested(); }
    Q_INVOKABLE bool takeLyricPageRequest() { return std::exchange(m_lyricPageWanted, false); }

    // A short message for the window's one toast (the shell shows it).
    void showToast(const QString &text) { Q_EMIT toastRequested(text); }

    // The full player over the tabs (a song started from a list, the mini player, Ctrl+L).
    bool showFullPlayer() const { return m_showFullPlayer; }
    Q_INVOKABLE void openFullPlayer() { setShowFullPlayer(true); }
    Q_INVOKABLE void closeFullPlayer() { setShowFullPlayer(false); }
    void setShowFullPlayer(bool show);

    static QUrl rankListsScreen();
    static QUrl scriptLibraryScreen();

Q_SIGNALS:
    // The stack holding `from` pushes `screen` with these initial properties.
    void screenRequested(QObject *from, const QUrl &screen, const QVariantMap &properties);
    void scriptLibraryRequested();
    void searchFocusRequested();
    void lyricPageRequested();
    void toastRequested(const QString &text);
    void showFullPlayerChanged();

private:
    bool m_lyricPageWanted = false;
    bool m_showFullPlayer = false;
};
