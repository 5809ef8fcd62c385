/*
 * Turns a call naming a destination into a signal carrying a screen address and its initial
 * properties; it pushes nothing itself. The openers share screen() for the address, and those that
 * need identifiers check them first and emit nothing when one is missing. QML and C++ reach the
 * same object through shared(), so a request made on either side arrives at the same listeners.
 */
#include "shellnavigation.h"

#include <QQmlEngine>

namespace {

QUrl screen(const char *path)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/") + QLatin1String(path));
}

// A missing key gives an invalid QVariant, which turns into an empty string and so counts as no
// text; a number such as 12 becomes "12" and passes.
bool hasText(const QVariantMap &map, const char *key)
{
    return !map.value(QLatin1String(key)).toString().isEmpty();
}

} // namespace

ShellNavigation *ShellNavigation::shared()
{
    static ShellNavigation *instance = new ShellNavigation(nullptr);
    return instance;
}

ShellNavigation *ShellNavigation::create(QQmlEngine *, QJSEngine *)
{
    // The engine must not delete it: view models and the app hold it too.
    QJSEngine::setObjectOwnership(shared(), QJSEngine::CppOwnership);
    return shared();
}

QUrl ShellNavigation::rankListsScreen() { return screen("Discover/RankListScreen.qml"); }
QUrl ShellNavigation::scriptLibraryScreen() { return screen("Scripts/SourceManagerScreen.qml"); }

void ShellNavigation::openPlaylist(QObject *from, const QVariantMap &playlist)
{
    if (hasText(playlist, "sourceCode") && hasText(playlist, "playlistId"))
        Q_EMIT screenRequested(from, screen("Discover/PlaylistDetailScreen.qml"), playlist);
}

void ShellNavigation::openRankList(QObject *from, const QVariantMap &board)
{
    if (hasText(board, "sourceCode") && hasText(board, "boardId"))
        Q_EMIT screenRequested(from, screen("Discover/RankListDetailScreen.qml"), board);
}

void ShellNavigation::openRecentPlays(QObject *from)
{
    Q_EMIT screenRequested(from, screen("Discover/RecentPlaysScreen.qml"), {});
}

void ShellNavigation::openFavoritePlaylist(QObject *from, const QString &playlistId, QObject *exporter)
{
    if (playlistId.isEmpty())
        return;
    Q_EMIT screenRequested(from, screen("Favorites/FavoritePlaylistDetailScreen.qml"),
                           {{QStringLiteral("playlistId"), playlistId},
                            {QStringLiteral("exporter"), QVariant::fromValue(exporter)}});
}

QUrl ShellNavigation::settingsPageScreen(SettingsPage page)
{
    // No default case: a value outside the enum falls through to the empty URL, on which
    // openSettingsPage emits nothing.
    switch (page) {
    case ThemePage: return screen("Settings/ThemeSettingsScreen.qml");
    case CarSystemPage: return screen("Settings/CarSystemSettingsScreen.qml");
    case HealthCenterPage: return screen("Tools/SourceHealthCenterScreen.qml");
    case ListeningReportPage: return screen("Tools/ListeningReportScreen.qml");
    case LocalLibraryPage: return screen("Tools/LocalMediaLibraryScreen.qml");
    }
    return {};
}

void ShellNavigation::openSettingsPage(QObject *from, SettingsPage page)
{
    const QUrl url = settingsPageScreen(page);
    if (!url.isEmpty())
        Q_EMIT screenRequested(from, url, {});
}

void ShellNavigation::openScriptLibrary(QObject *from)
{
    if (from)
        Q_EMIT screenRequested(from, scriptLibraryScreen(), {});
    else
        Q_EMIT scriptLibraryRequested();
}

void ShellNavigation::setShowFullPlayer(bool show)
{
    // The field already holds the new value when the signal goes out, so a handler reading
    // showFullPlayer sees it; setting true again emits nothing.
    if (std::exchange(m_showFullPlayer, show) != show)
        Q_EMIT showFullPlayerChanged();
}
