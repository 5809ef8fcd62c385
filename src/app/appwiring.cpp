#include "appwiring.h"

#include "core/player/lyrictranslation.h"

#include "core/engine/jsengine.h"
#include "core/engine/scripthostengine.h"
#include "core/library/downloadmanager.h"
#include "core/library/favoritesmanager.h"
#include "core/library/managerplayhistory.h"
#include "core/models/audioqualitymanager.h"
#include "core/player/audioplayer.h"
#include "core/player/lyricparser.h"
#include "core/services/orvek/orvekapiservice.h"
#include "core/services/qqmusic/qqmusicapiservice.h"
#include "core/services/sourceservices.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/media/audioprobe.h"
#include "platform/media/mpvplayer.h"
#include "platform/net/urlsession.h"
#include "platform/system/applifecycle.h"
#include "platform/net/networkurlsession.h"
#include "imageloader.h"

namespace {

void orvekPreview(const QString &songId, std::function<void(std::optional<QString>)> done)
{
    OrvekAPIService::shared()->fetchPreviewURL(songId, std::move(done));
}

} // namespace

namespace appwiring {

void wireSharedServices()
{
    static bool wired = false;
    if (wired)
        return;
    wired = true;

    // The body caps are settings, so a source with unusually large answers can be let through.
    if (auto *net = qobject_cast<NetworkUrlSession *>(UrlSession::shared())) {
        const SettingsStore *settings = SettingsStore::shared();
        static_assert(NetworkUrlSession::Limits{}.maxDataBytes == settingkeys::kMaxResponseBytes.fallback
                      && NetworkUrlSession::Limits{}.maxDownloadBytes == settingkeys::kMaxDownloadBytes.fallback);
        NetworkUrlSession::Limits limits;
        limits.maxDataBytes = settingkeys::read(*settings, settingkeys::kMaxResponseBytes);
        limits.maxDownloadBytes = settingkeys::read(*settings, settingkeys::kMaxDownloadBytes);
        if (limits.maxDataBytes > 0 && limits.maxDownloadBytes > 0)
            net->setLimits(limits);
    }

    QQMusicAPIService::shared()->setEncryptedLyricDecoder(
        [](const std::optional<QString> &qrc, const std::optional<QString> &tqrc, const std::optional<QString> &rqrc) {
            return LyricParser::parseTX(qrc, tqrc, rqrc, LyricParser::qrcKey(*SettingsStore::shared()));
        });

    // The managers reach the player lazily, so building them never builds the player.
    FavoritesManager::wireShared([](MusicSource source) { return serviceFor(source); },
                                 [](const QList<Track> &tracks, int startIndex) {
                                     AudioPlayer::shared()->setPlaylist(tracks, startIndex);
                                 });

    DownloadManager::PlayerHooks hooks;
    hooks.currentTrack = [] { return AudioPlayer::shared()->currentTrack(); };
    hooks.lyrics = [] { return AudioPlayer::shared()->lyrics(); };
    hooks.setPlaylist = [](const QList<Track> &tracks, int startIndex) {
        AudioPlayer::shared()->setPlaylist(tracks, startIndex);
    };
    hooks.fetchLyricsForCurrentTrack = [] { AudioPlayer::shared()->fetchLyricsForCurrentTrack(); };
    DownloadManager::wireShared(hooks, &orvekPreview);
}

} // namespace appwiring

AudioPlayer *AudioPlayer::shared()
{
    static AudioPlayer *const instance = new AudioPlayer(productionDependencies());
    return instance;
}

AudioPlayer::Dependencies AudioPlayer::productionDependencies()
{
    appwiring::wireSharedServices();
    Dependencies d;
    d.media = new MpvPlayer;   // lives as long as the process, like the player
    d.settings = SettingsStore::shared();
    d.clock = Clock::system();
    d.scripts = JSEngine::shared();
    // The player is built by then; a toast tells the user which script was turned off.
    QObject::connect(d.scripts, &ScriptEngine::scriptDisabled, d.scripts, [](const QString &name) {
        AudioPlayer::shared()->showToast(QStringLiteral("脚本“%1”多次耗尽脚本进程的资源，已停用").arg(name));
    });
    if (auto *host = qobject_cast<ScriptHostEngine *>(d.scripts)) {
        QObject::connect(host, &ScriptHostEngine::localAddressRefused, host, [](const QString &name, const QString &address) {
            AudioPlayer::shared()->showToast(QStringLiteral("已阻止脚本“%1”访问本机或局域网地址 %2").arg(name, address));
        });
    }
    d.quality = AudioQualityManager::shared();
    d.session = UrlSession::shared();
    d.files = FileLocations::standard();
    d.adapters = [](const QString &code) -> MusicSourceProtocol * {
        if (code == u"ov")
            return OrvekAPIService::shared();
        if (const auto platform = musicsource::fromRawValue(code))
            return serviceFor(*platform);
        return nullptr;
    };
    d.orvekPreview = &orvekPreview;
    d.localTracks = DownloadManager::shared();
    d.history = ManagerPlayHistory::shared();
    // Quitting (and SIGTERM, which quits) writes the snapshot; focus changes reach the player.
    d.lifecycle = AppLifecycle::application();
    // The FLAC playability probe can be cancelled when its 1.2 s wait wins; it runs on the I/O
    // pool with an overall deadline.
    d.playableProbe = [](const QUrl &url, const HttpHeaders &headers, QObject *context,
                         std::function<void(bool)> done) -> std::function<void()> {
        const audioprobe::CancelToken token = audioprobe::probeAsync(
            url, headers, context, [done = std::move(done)](Result<AudioInfo> info) { done(info.hasValue()); });
        return [token] {
            if (token)
                token->cancel();
        };
    };
    // Foreign lyrics are translated through the web form the setting names (on unless turned off).
    d.lyricTranslator = new LyricTranslator(UrlSession::shared(), SettingsStore::shared(), UrlSession::shared());
    // The media controls' cover comes from the screens' picture cache and shares their
    // downloads: one request an address, however often the entry is published.
    d.artwork = [](const QUrl &url, QObject *context, std::function<void(QImage)> done) {
        ImageLoader::loadWhole(UrlSession::shared(), ImageCache::shared(), url, context, std::move(done));
    };
    d.localLyrics = [](const Track &track, QObject *context, AudioPlayer::Dependencies::LocalLyricsAnswer done) {
        // Downloads are indexed by the platform's song id, as the player looks them up.
        const QString songId = track.customId() && !track.customId()->isEmpty()
            ? *track.customId()
            : track.id().toString(QUuid::WithoutBraces).toUpper();
        DownloadManager::shared()->getLocalLyricsInBackground(songId, track.source(), track.name(), track.artist(),
                                                              context, std::move(done));
    };
    return d;
}
