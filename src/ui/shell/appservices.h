#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QUrl;

class AudioQualityManager;
class CatalogSource;
class Clock;
class DownloadsStore;
class FavoritesStore;
class ImageCache;
class RankListService;
class LocalLibraryManager;
class MusicSourceProtocol;
class PlayStatsManager;
class PlayerAppearanceManager;
class PlayerControl;
class PlayerSettings;
class RecentPlayManager;
class ScriptEngine;
class SearchHistoryManager;
class SeekCacheManager;
class SettingsStore;
class ShellNavigation;
class SourceManager;
class ThemeManager;
class UpdateChecker;
class UrlSession;

// Everything the view models reach: the app's parts, gathered in one place. main.cpp fills it
// once before QML is loaded; a test installs its fakes (a member it does not need stays null).
// View models read it in their QML constructors and take the parts they need. Main thread.
struct AppServices {
    PlayerControl *player = nullptr;
    FavoritesStore *favorites = nullptr;
    DownloadsStore *downloads = nullptr;
    CatalogSource *catalog = nullptr;
    ScriptEngine *scripts = nullptr;
    SettingsStore *settings = nullptr;
    Clock *clock = nullptr;
    UrlSession *session = nullptr;
    AudioQualityManager *quality = nullptr;
    SourceManager *sources = nullptr;
    // Makes the discover platforms' manager on first use, when sources is not given: its first
    // request then waits for the first screen that needs it.
    SourceManager *(*makeSources)() = nullptr;
    RankListService *rankLists = nullptr;
    SearchHistoryManager *searchHistory = nullptr;
    RecentPlayManager *recentPlays = nullptr;
    PlayStatsManager *playStats = nullptr;
    UpdateChecker *updates = nullptr;
    PlayerAppearanceManager *appearance = nullptr;
    // The settings the player follows (lyric offset and translation, lock screen, skip interval).
    PlayerSettings *playerSettings = nullptr;
    ThemeManager *theme = nullptr;
    ImageCache *images = nullptr;
    // The shell's navigation, also what shows the full player.
    ShellNavigation *navigation = nullptr;
    // The platforms' own adapters by code: "ov", "kw", "kg", "tx", "wy", "mg".
    QHash<QString, MusicSourceProtocol *> adapters;
    // The session of script imports by address: fewer redirects and a cap on the body.
    UrlSession *importSession = nullptr;
    SeekCacheManager *seekCache = nullptr;
    LocalLibraryManager *localLibrary = nullptr;
    // Hands an address to the desktop (browser, file manager) without waiting for the outcome.
    std::function<void(const QUrl &)> openUrl;
    // Our own files below it may be played from search.
    QString dataDir;

    // sources, or what makeSources gives.
    SourceManager *sourceManager() const;

    // The installed services; aborts with a clear message when none were installed.
    static const AppServices &instance();
    static void install(const AppServices &services);
    static bool isInstalled();
    // Forgets the installed services (a test's clean-up).
    static void uninstall();
};
