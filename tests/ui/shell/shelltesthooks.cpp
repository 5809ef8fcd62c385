/*
 * Assembles an audio player and the services the screens read, all on fakes and a temporary
 * folder, then plays made-up songs on it for the QML tests. The constructor gives the player and
 * AppServices the same settings, clock, scripts and quality objects, so screens and player share
 * one state. Ownership stays with the members; the installed services are raw pointers that the
 * destructor withdraws before those members go. Starting songs follows a fixed order: set the fake
 * engine's item length, hand the song over, then deliver the ready event.
 */
#include "shelltesthooks.h"

#include "coverimageprovider.h"
#include "imageloader.h"
#include "appservices.h"
#include "core/library/searchhistorymanager.h"
#include "core/player/seekcache.h"
#include "appfakes/fakecatalogsource.h"
#include "appfakes/fakedownloadsstore.h"
#include "appfakes/fakefavoritesstore.h"
#include "playerappearancemanager.h"
#include "shellnavigation.h"
#include "thememanager.h"

#include <QQmlEngine>

#include <cmath>

ShellTestHooks::ShellTestHooks(QObject *parent) : QObject(parent)
{
    // The fakes are declared before the objects built on them, so on destruction the player goes
    // before the settings, clock and quality manager it points to.
    m_quality = std::make_unique<AudioQualityManager>(&m_settings);
    AudioPlayer::Dependencies deps;
    deps.media = &m_media;
    deps.settings = &m_settings;
    deps.clock = &m_clock;
    deps.scripts = &m_scripts;
    deps.quality = m_quality.get();
    deps.files = FileLocations::under(m_dir.path());
    deps.restoreLastPlayback = false;
    m_player = std::make_unique<LyricSettablePlayer>(deps);
    connect(ShellNavigation::shared(), &ShellNavigation::showFullPlayerChanged, this, &ShellTestHooks::showFullPlayerChanged);
    AppServices services;
    services.player = m_player.get();
    services.settings = &m_settings;
    services.clock = &m_clock;
    services.scripts = &m_scripts;
    services.quality = m_quality.get();
    services.appearance = PlayerAppearanceManager::shared();
    services.theme = ThemeManager::shared();
    services.images = ImageCache::shared();
    m_session.setDownloadDir(m_dir.path());
    services.session = &m_session;
    // The same navigation the window's QML reaches as a singleton.
    services.navigation = ShellNavigation::shared();
    services.playerSettings = m_player->playerSettings();
    // Every tab's screen is built when its tab is first shown: give each the parts it reads.
    m_favorites = std::make_unique<FakeFavoritesStore>();
    m_downloads = std::make_unique<FakeDownloadsStore>();
    m_catalog = std::make_unique<FakeCatalogSource>();
    m_history = std::make_unique<SearchHistoryManager>(&m_settings);
    services.favorites = m_favorites.get();
    services.downloads = m_downloads.get();
    services.catalog = m_catalog.get();
    services.searchHistory = m_history.get();
    // The settings tab reads the seek cache's size.
    m_seekCache = std::make_unique<SeekCacheManager>(&m_settings, FileLocations::under(m_dir.path()));
    services.seekCache = m_seekCache.get();
    AppServices::install(services);
}

ShellTestHooks::~ShellTestHooks()
{
    // The navigation is shared and outlives this object, so an open full player would carry over
    // into the next test.
    ShellNavigation::shared()->closeFullPlayer();
    // This body runs before the members are destroyed, so the raw pointers are withdrawn while
    // their objects still live.
    AppServices::uninstall();
}

bool ShellTestHooks::showFullPlayer() const { return ShellNavigation::shared()->showFullPlayer(); }

void ShellTestHooks::startTrack(const QString &name, const QString &artist)
{
    // NAN stands for an unknown length: it fails the isfinite check in the longer overload, so the
    // song's own duration stays unset.
    startTrack(name, artist, NAN);
}

void ShellTestHooks::startTrack(const QString &name, const QString &artist, double duration, const QString &cover)
{
    m_media.setItemDuration(duration);
    Song song;
    song.name = name;
    song.artist = artist;
    song.sourceId = QStringLiteral("1");
    if (std::isfinite(duration))
        song.duration = duration;
    if (!cover.isEmpty())
        song.coverURL = cover;
    m_player->play(Track(song, QStringLiteral("http://127.0.0.1:9/song.mp3")));
    m_media.deliverReady();
}

void ShellTestHooks::startQueue(const QStringList &names, const QString &artist, double duration)
{
    QList<Track> tracks;
    for (int i = 0; i < names.size(); ++i) {
        Song song;
        song.name = names.at(i);
        song.artist = artist;
        // Ids count from 1 and addresses from 0: the first song is id 1 at 0.mp3.
        song.sourceId = QString::number(i + 1);
        song.duration = duration;
        tracks.append(Track(song, QStringLiteral("http://127.0.0.1:9/%1.mp3").arg(i)));
    }
    m_media.setItemDuration(duration);
    m_player->setPlaylist(tracks, 0);
    m_media.deliverReady();
}

void ShellTestHooks::setLyricLines(const QStringList &lines)
{
    // Line i gets the time of i seconds, padded to two digits: the eighth line, i = 7, becomes
    // [00:07.00].
    QString lrc;
    for (int i = 0; i < lines.size(); ++i)
        lrc += QStringLiteral("[00:%1.00]%2\n").arg(i, 2, 10, QLatin1Char('0')).arg(lines.at(i));
    m_player->setLyrics(AudioPlayer::parseLRC(lrc));
}

void ShellTestHooks::installInto(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of its providers, so they are made anew for it; both read the one
    // shared cache.
    engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
    engine->addImageProvider(QStringLiteral("playercover"), new CoverImageProvider(ImageCache::shared()));
}
