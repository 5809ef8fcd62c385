/*
 * Sets up a real AudioPlayer on a fake media engine, a fake script engine, in-memory settings and
 * a hand-moved clock, then installs it in AppServices for the player screen. Nothing moves by
 * itself: a test starts a queue, moves the clock, and has the main queue drained before it looks
 * at the result. Navigation, appearance, theme and image cache are the process-wide shared
 * objects, so state left in them outlives one hooks object.
 */
#include "playertesthooks.h"

#include "../accessibleaction.h"

#include "coverimageprovider.h"
#include "imageloader.h"
#include "appservices.h"
#include "playerappearancemanager.h"
#include "shellnavigation.h"
#include "thememanager.h"

#include <QQmlEngine>

PlayerTestHooks::PlayerTestHooks(QObject *parent) : QObject(parent)
{
    // Made before the player, since deps carries plain pointers: the player uses these members
    // without owning them.
    m_quality = std::make_unique<AudioQualityManager>(&m_settings);
    AudioPlayer::Dependencies deps;
    deps.media = &m_media;
    deps.settings = &m_settings;
    deps.clock = &m_clock;
    deps.scripts = &m_scripts;
    deps.quality = m_quality.get();
    // Player files go to the temporary folder, which QTemporaryDir deletes along with this object.
    deps.files = FileLocations::under(m_dir.path());
    deps.restoreLastPlayback = false;
    m_player = std::make_unique<OpenPlayer>(deps);
    // The showFullPlayer property reads the shared navigation, so QML bindings update only if that
    // object's signal is passed on.
    connect(ShellNavigation::shared(), &ShellNavigation::showFullPlayerChanged, this,
            &PlayerTestHooks::showFullPlayerChanged);
    connect(m_player.get(), &PlayerControl::toastRequested, this, [this](const QString &text) { m_lastToast = text; });
    AppServices app;
    app.player = m_player.get();
    app.settings = &m_settings;
    app.clock = &m_clock;
    app.scripts = &m_scripts;
    app.quality = m_quality.get();
    app.appearance = PlayerAppearanceManager::shared();
    app.theme = ThemeManager::shared();
    app.images = ImageCache::shared();
    // The same navigation the screens' QML reaches as a singleton.
    app.navigation = ShellNavigation::shared();
    AppServices::install(app);
}

PlayerTestHooks::~PlayerTestHooks()
{
    // The shared navigation would otherwise keep the full player open for the next hooks object.
    ShellNavigation::shared()->closeFullPlayer();
    AppServices::uninstall();
}

bool PlayerTestHooks::showFullPlayer() const { return ShellNavigation::shared()->showFullPlayer(); }

void PlayerTestHooks::startQueue(const QStringList &names, const QString &artist, const QString &coverUrl)
{
    QList<Track> tracks;
    for (int i = 0; i < names.size(); ++i) {
        // One song per name: three names give the ids 100, 101 and 102 with the addresses 0.mp3,
        // 1.mp3 and 2.mp3.
        Song song = makeSong(names.at(i), artist, MusicSource::kuwo, QString::number(100 + i));
        if (!coverUrl.isEmpty())
            song.coverURL = coverUrl;
        tracks.append(Track(song, QStringLiteral("https://media.example.org/%1.mp3").arg(i)));
    }
    // Set before the playlist, so that the 200 seconds are in place when the engine reports ready.
    m_media.setItemDuration(200);
    m_player->setPlaylist(tracks, 0);
    m_media.deliverReady();
    drainMainQueue();
}

void PlayerTestHooks::startTrack(const QString &name, const QString &artist, const QString &coverUrl)
{
    startQueue({name}, artist, coverUrl);
}

void PlayerTestHooks::setLyricLines(const QStringList &lines)
{
    QString lrc;
    // Lines start five seconds apart: the fourth (i = 3) becomes [00:15.00].
    for (int i = 0; i < lines.size(); ++i)
        lrc += QStringLiteral("[00:%1.00]%2\n").arg(i * 5, 2, 10, QLatin1Char('0')).arg(lines.at(i));
    m_player->setLyrics(AudioPlayer::parseLRC(lrc));
}

void PlayerTestHooks::playAt(double seconds)
{
    // The position comes first, so the tick within the next 250 ms sees it.
    m_media.setPosition(seconds);
    advanceMs(250);
}

void PlayerTestHooks::advanceMs(int ms)
{
    m_clock.advance(std::chrono::milliseconds(ms));
    drainMainQueue();
}

void PlayerTestHooks::setQuality(const QString &raw)
{
    // An empty string stands for no quality.
    m_player->setCurrentPlaybackQuality(raw.isEmpty() ? std::nullopt : std::optional<QString>(raw));
}

void PlayerTestHooks::openFullPlayer()
{
    ShellNavigation::shared()->openFullPlayer();
}

void PlayerTestHooks::installInto(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of image providers, so they are not deleted here.
    engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
    engine->addImageProvider(QStringLiteral("playercover"), new CoverImageProvider(ImageCache::shared()));
}

bool PlayerTestHooks::accessibleAction(QObject *item, const QString &action) const
{
    return runAccessibleAction(item, action);
}

void PlayerTestHooks::activateAccessibility() const
{
    QAccessible::setActive(true);
}

bool PlayerTestHooks::accessibleChecked(QObject *item) const
{
    return accessibleCheckedOf(item);
}

QString PlayerTestHooks::accessibleName(QObject *item) const
{
    return accessibleNameOf(item);
}
