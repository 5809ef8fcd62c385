#include "linkhandover.h"
#include "songlink.h"
#include "linkreceiver.h"
#include "instancelock.h"

#include "appservices.h"
#include "core/engine/jsengine.h"
#include "core/engine/scripthostengine.h"
#include "appwiring.h"
#include "core/library/downloadmanager.h"
#include "core/library/downloadrules.h"
#include "core/library/favoritesmanager.h"
#include "core/library/recentplaymanager.h"
#include "core/library/searchhistorymanager.h"
#include "core/library/updatechecker.h"
#include "core/models/audioqualitymanager.h"
#include "core/services/catalogsource.h"
#include "platform/crypto/crypto.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/net/urlsession.h"
#include "core/library/playstatsmanager.h"
#include "core/player/audioplayer.h"
#include "core/player/mprisbridge.h"
#include "core/player/seekcache.h"
#include "core/services/orvek/orvekapiservice.h"
#include "core/services/sourceservices.h"
#include "core/library/locallibrarymanager.h"
#include "platform/files/filelocations.h"
#include "platform/net/networkurlsession.h"
#include "scriptimport.h"
#include "coverimageprovider.h"
#include "imageloader.h"
#include "shellviewmodel.h"
#include "shellnavigation.h"
#include "playerappearancemanager.h"
#include "qttranslations.h"
#include "scenebackend.h"
#include "platform/defaults/sqlitesettingsstore.h"
#include "platform/dispatch/startupnotices.h"
#include "platform/system/mpriscontroller.h"
#include "platform/system/terminationsignals.h"
#include "thememanager.h"
#include "filechooser.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_PlayerPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ScriptsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_FavoritesPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DiscoverPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ToolsPlugin)

// The discover screens' shared platform choice (its header cannot share a file with the player's).
SourceManager *sharedSourceManager();
RankListService *sharedRankListService();

static_assert(linkhandover::kMaxLinkBytes == songlink::kMaxLinkLength, "the launcher sends what the app takes");

namespace {

// TAVRIN_EXIT_AFTER_START=1: quit as soon as the root window exists (0), or at once when QML
// failed (1). Lets a smoke test start the whole app without waiting on anything.
bool exitAfterStart()
{
    return qEnvironmentVariable("TAVRIN_EXIT_AFTER_START") == u"1";
}

// Qt Quick Controls are first needed after the first frame. Their style is named in the
// environment, not through QQuickStyle, whose library (with Qt Quick Templates under it) would
// otherwise be loaded and relocated before main(). Once Controls have read it, the user's own
// value is put back, so programs started from then on see the environment as it was (only the
// script helper, which has no use for it, may start sooner, for a link given at start).
constexpr char kControlsStyleVariable[] = "QT_QUICK_CONTROLS_STYLE";

std::optional<QByteArray> setControlsStyle(const char *style)
{
    std::optional<QByteArray> saved;
    if (qEnvironmentVariableIsSet(kControlsStyleVariable))
        saved = qgetenv(kControlsStyleVariable);
    qputenv(kControlsStyleVariable, style);
    return saved;
}

// Loads Qt Quick Controls unless a screen did already (either way they have read their style)
// and restores the variable.
void settleControlsStyle(QQmlEngine *engine, const std::optional<QByteArray> &saved)
{
    QQmlComponent controls(engine);
    controls.setData("import QtQml\nimport QtQuick.Controls\nQtObject {}\n", QUrl());
    if (controls.isError())
        qWarning().noquote() << "tavrin: Qt Quick Controls did not load:" << controls.errorString();
    if (saved)
        qputenv(kControlsStyleVariable, *saved);
    else
        qunsetenv(kControlsStyleVariable);
}

// The first argument that looks like a song link, or empty.
QString linkArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).startsWith(u"veltune:", Qt::CaseInsensitive))
            return arguments.at(i);
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // glibc raises its mmap threshold to the largest block freed so far (up to 32 MB). Once
    // mpv's 10 MB probe buffer had been freed once (the media warm-up plays a clip), each song's
    // probe buffer came from a thread's heap and stayed resident there while the song played.
    // A fixed threshold keeps large blocks in mappings of their own, given back when freed: 10 MB
    // less while playing. Such a mapping's pages are the kernel's zeros until written, and
    // av_mallocz (platform/alloc) leaves them so: a song's start touches only what the probe fills.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    // No widgets here: Qt's own file dialog, for when the desktop offers no chooser, and the
    // warning box below come from tavrin-file-dialog, so Qt Widgets is never loaded.
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QCoreApplication::setApplicationName(QStringLiteral("tavrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrin"));
    const std::optional<QByteArray> userControlsStyle = setControlsStyle("Basic");
    scenebackend::chooseForThisMachine();
    qttranslations::install(&app);

    const QString link = linkArgument(QCoreApplication::arguments());
    LinkReceiver receiver;
    if (!exitAfterStart() && !receiver.claim()) {
        // Another Tavrin took the name since the launcher looked, or the link is one the
        // launcher does not send as it is: the running one plays it (or says why it will not).
        QString error;
        if (LinkReceiver::sendToRunningInstance(link, &error))
            return 0;
        std::fprintf(stderr, "tavrin: %s\n", qPrintable(error));
        return 1;
    }
    // An instance on another bus may use the same folder: this one then writes nothing.
    const InstanceLock instanceLock(FileLocations::standard().dataDir);
    if (!instanceLock.isHeld()) {
        const QString message = InstanceLock::heldElsewhereMessage(FileLocations::standard().dataDir);
        std::fprintf(stderr, "tavrin: %s\n", qPrintable(message));
        if (QGuiApplication::platformName() != u"offscreen" && QGuiApplication::platformName() != u"minimal")
            QProcess::execute(FileChooser::helperPath(), {QStringLiteral("--warning"), QStringLiteral("Tavrin"), message});
        return 1;
    }
    TerminationSignals::install();

    // The shell's creation touches the theme, the appearance settings and the player, in order.
    appwiring::wireSharedServices();
    ThemeManager::shared();
    PlayerAppearanceManager *appearance = PlayerAppearanceManager::shared();
    AudioPlayer *player = AudioPlayer::shared();
    // Made at start, so a damaged favourites file is found (and told) in this session.
    FavoritesManager *favorites = FavoritesManager::shared();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [favorites] {
        // Probes and other blocking reads give up now; quitting never waits on the network.
        dispatch::shutDownIo(500);
        PlayStatsManager::shared()->flush();
        favorites->flush();
        DownloadManager::shared()->flush();
        if (auto *settings = qobject_cast<SqliteSettingsStore *>(SettingsStore::shared()))
            settings->flush();
    });

    // Every part the screens reach, in one place.
    UpdateChecker updates(SettingsStore::shared(), UrlSession::shared(), Clock::system());
    AppServices services;
    services.player = player;
    services.favorites = favorites;
    services.downloads = DownloadManager::shared();
    services.catalog = PlatformCatalog::shared();
    services.scripts = JSEngine::shared();
    services.settings = SettingsStore::shared();
    services.clock = Clock::system();
    services.session = UrlSession::shared();
    services.quality = AudioQualityManager::shared();
    services.makeSources = &sharedSourceManager;
    services.rankLists = sharedRankListService();
    services.searchHistory = SearchHistoryManager::shared();
    services.recentPlays = RecentPlayManager::shared();
    services.playStats = PlayStatsManager::shared();
    services.updates = &updates;
    services.appearance = appearance;
    services.playerSettings = player->playerSettings();
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    services.navigation = ShellNavigation::shared();
    services.adapters.insert(QStringLiteral("ov"), OrvekAPIService::shared());
    for (MusicSource source : musicsource::allCases()) {
        if (MusicSourceProtocol *adapter = serviceFor(source))
            services.adapters.insert(musicsource::rawValue(source), adapter);
    }
    NetworkUrlSession importSession;
    scriptimport::applyImportLimits(importSession);
    services.importSession = &importSession;
    services.seekCache = SeekCacheManager::shared();
    LocalLibraryManager localLibrary(FileLocations::standard().dataDir + u'/' + QLatin1String(LocalLibraryManager::kFolderName),
                                     &LocalLibraryManager::probeDuration);
    services.localLibrary = &localLibrary;
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.dataDir = FileLocations::standard().dataDir;
    AppServices::install(services);

    MprisController mpris;
    MprisBridge mprisBridge(player, &mpris);

    QObject::connect(&receiver, &LinkReceiver::linkReceived, player, [player](const QString &received) {
        ShellViewModel::openLink(player, received);
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            window->show();
            window->raise();
            window->requestActivate();
        }
    });

    QQmlApplicationEngine engine;
    // Qt 6.4 has no default qrc:/qt/qml import path.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
    engine.addImageProvider(QStringLiteral("playercover"), new CoverImageProvider(ImageCache::shared()));
    // exit() is queued: it does nothing before the event loop runs.
    auto quit = [&app](int code) {
        QMetaObject::invokeMethod(&app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [quit] { quit(1); });
    if (exitAfterStart()) {
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [quit](QObject *root, const QUrl &) {
            const auto *window = qobject_cast<QWindow *>(root);
            if (!window) {
                std::fputs("tavrin: QML did not create a root window\n", stderr);
                return quit(1);
            }
            std::printf("tavrin: started, window \"%s\"\n", qPrintable(window->title()));
            std::fflush(stdout);
            quit(0);
        });
    }
    // Problems met while starting are shown once the window is up; later ones at once.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, player, [player](QObject *root, const QUrl &) {
        if (!root)
            return;
        QObject::connect(StartupNotices::shared(), &StartupNotices::posted, player,
                         [player](const QString &text) { player->showToast(text); });
        const QStringList notices = StartupNotices::shared()->takeAll();
        if (!notices.isEmpty())
            player->showToast(notices.join(QLatin1Char('\n')));
    }, Qt::SingleShotConnection);
    // The script host (once the library is read) and the media engine start on the turn after
    // the window's first frame, so the first song finds both warm, and its local lyric lookup
    // finds its patterns compiled; a request made before then starts what it needs at once. So do
    // the TLS backend and libcrypto, on a pool thread, so the first request does not load them:
    // loaded while the window was built, they held up the main thread's own library loading and
    // thread starts.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [&engine, &userControlsStyle, player](QObject *root, const QUrl &) {
        auto *scripts = qobject_cast<ScriptHostEngine *>(JSEngine::shared());
        const auto warmUp = [&engine, &userControlsStyle, scripts, player] {
            settleControlsStyle(&engine, userControlsStyle);
            QThreadPool::globalInstance()->start([] {
                QSslConfiguration::defaultConfiguration();
                crypto::preload();
            });
            if (scripts)
                scripts->startWhenReady();
            player->prepareMediaEngine();
            downloadrules::prepareMatching();
        };
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (!window)
            return warmUp();
        QObject::connect(window, &QQuickWindow::frameSwapped, player, warmUp,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }, Qt::SingleShotConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Shell/Main.qml")));
    if (!link.isEmpty())
        ShellViewModel::openLink(player, link);
    return app.exec();
}
