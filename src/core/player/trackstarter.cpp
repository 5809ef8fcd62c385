#include "trackstarter.h"

#include "core/engine/scriptlibrary.h"
#include "core/player/playqueue.h"
#include "core/player/sourceresolver.h"
#include "core/services/addresspolicy.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

namespace {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

void TrackResolution::end()
{
    if (m_ended)
        return;
    m_ended = true;
    deleteLater();
}

TrackStarter::TrackStarter(const Dependencies &deps, Host *host, QObject *parent)
    : QObject(parent),
      m_scripts(deps.scripts),
      m_settings(deps.settings),
      m_resolver(deps.resolver),
      m_playback(deps.playback),
      m_queue(deps.queue),
      m_orvekPreview(deps.orvekPreview),
      m_localTracks(deps.localTracks ? deps.localTracks : LocalTrackLookup::none()),
      m_history(deps.history ? deps.history : PlayHistoryRecorder::none()),
      m_host(host)
{
    connect(m_resolver, &SourceResolver::resolutionTimedOut, this, [this] { m_slowSourceNotice = true; });
}

// ===== Resolutions =====

QPointer<TrackResolution> TrackStarter::begin(const Track &track)
{
    if (m_current)
        m_current->end();
    m_current = new TrackResolution(track.id(), this);
    return m_current;
}

bool TrackStarter::isCurrent(const TrackResolution *r) const
{
    return r && r == m_current && !r->isEnded() && m_queue->current() && m_queue->current()->id() == r->trackId();
}

bool TrackStarter::autoSwitchOn() const
{
    // The library owns the flag; an engine without one (it runs only what it is handed) leaves
    // the stored value to be read here.
    if (const ScriptLibrary *library = m_scripts->library())
        return library->autoSwitch();
    return settingkeys::read(*m_settings, settingkeys::kAutoSwitchSource);
}

bool TrackStarter::markSwitchedAway(const Track &track, const QString &source)
{
    const QString key = uuidText(track.id()) + QLatin1Char('|') + source;
    if (m_switchedAway.contains(key))
        return false;
    m_switchedAway.insert(key);
    return true;
}

void TrackStarter::showQualityFallback(const QString &requested, const std::optional<QString> &resolved)
{
    if (const auto message = SourceResolver::qualityFallbackMessage(requested, resolved, QStringLiteral("播放")))
        m_host->toast(*message);
}

// ===== Starting a track =====

void TrackStarter::start(const Track &track, const std::function<void()> &afterRequest)
{
    // Whatever an earlier start of a track is still resolving must not play any more.
    const QPointer<TrackResolution> resolution = begin(track);
    QPointer<TrackStarter> self(this);

    // Where the address comes from: a downloaded copy, the track's own address, the Orvek
    // preview or the scripts. A request for it leaves before anything else of the start, the
    // caller's own work included: the answer comes from another process or the network.
    enum class Route { Local, Own, Nothing, Orvek, Scripts };
    Route route = Route::Scripts;
    // Looked up under the id it was downloaded under.
    auto local = m_localTracks->localAudio(SongKey::of(track).id, track.source());
    QUrl own;
    if (local && m_resolver->isAllowedPlaybackUrl(local->fileUrl)) {
        route = Route::Local;
    } else if (track.audioUrl() && !track.audioUrl()->isEmpty()
               && (own = QUrl(*track.audioUrl(), QUrl::StrictMode)).isValid()
               && m_resolver->isAllowedPlaybackUrl(own)) {
        route = Route::Own;
    } else if (!track.source() || track.source()->trimmed().isEmpty()) {
        route = Route::Nothing;
    } else if (*track.source() == QLatin1StringView(orvekpolicy::kSource)) {
        route = Route::Orvek;
    }

    if (route == Route::Orvek) {
        const QString orvekId = orvekpolicy::previewSongId(track.customId(), track.rawInfo(), track.id());
        auto done = [self, resolution](std::optional<QString> answer) {
            dispatch::main(self, [self, resolution, answer] {
                if (!self->isCurrent(resolution))
                    return;
                const auto url = answer ? self->m_resolver->playableAddress(*answer) : std::nullopt;
                if (url)
                    self->m_playback->start(*url, std::nullopt, true);
                else
                    self->m_host->toast(QStringLiteral("Orvek试听地址获取失败"));
                self->runStartWork();
            });
        };
        if (m_orvekPreview)
            m_orvekPreview(orvekId, done);
        else
            done(std::nullopt);
    } else if (route == Route::Scripts) {
        request(resolution, track, *track.source(), std::nullopt, true, true);
    }
    if (afterRequest)
        afterRequest();

    m_switchedAway.clear();
    m_switchedAway.squeeze();
    m_origin = {};
    m_slowSourceNotice = false;
    // The engine starts (libmpv loads) while the address resolves, not at the app's start.
    dispatch::main(this, [this] { m_playback->prepareMedia(); });

    deferStartWork([self] { self->m_host->persist(true); });
    // A tap counts as a start even when the next tap comes before this one plays.
    deferStartWork([self, track] { self->recordPlay(track); }, true);
    deferStartWork([self, track] { self->lookUpCover(track); });

    switch (route) {
    case Route::Local:
        m_host->showQuality(local->quality);
        m_host->showScriptName(std::nullopt);
        deferStartWork([self, track] { Q_EMIT self->lyricsWanted(track, true); });
        m_playback->start(local->fileUrl, std::nullopt, std::nullopt);
        return;
    case Route::Own:
        m_playback->start(own, std::nullopt, true);
        return;
    case Route::Nothing:
        runStartWork();
        return;
    case Route::Orvek:
        return;
    case Route::Scripts:
        afterResolveRequest(track, false);
        return;
    }
}

void TrackStarter::resume(const Track &track, double position)
{
    if (track.audioUrl()) {
        if (const auto url = m_resolver->playableAddress(*track.audioUrl())) {
            m_playback->start(*url, position, false);
            return;
        }
    }
    if (track.source() && !track.source()->trimmed().isEmpty())
        resolve(track, *track.source(), position, false, false, false);
}

void TrackStarter::recordPlay(const Track &track)
{
    Song song = track.toSong();
    song.album = track.albumFromRawInfo();
    song.rawJson = Track::encodeRawInfoToJSONString(track.rawInfo()).value_or(QStringLiteral("{}"));
    dispatch::main(this, [this, song] { m_history->recordTrackStart(song); });
}

void TrackStarter::deferStartWork(std::function<void()> work, bool evenIfSuperseded)
{
    m_startWork.append({std::move(work), evenIfSuperseded});
}

void TrackStarter::dropStartWork()
{
    const QList<StartWork> waiting = std::exchange(m_startWork, {});
    for (const StartWork &work : waiting) {
        if (work.evenIfSuperseded)
            work.run();
    }
}

void TrackStarter::runStartWork()
{
    // Work may start a track itself; it then finds its own list.
    const QList<StartWork> waiting = std::exchange(m_startWork, {});
    for (const StartWork &work : waiting)
        work.run();
}

// ===== Script resolution over the quality chain =====

void TrackStarter::resolve(const Track &track, const QString &source, std::optional<double> resumeTime,
                           std::optional<bool> autoPlay, bool keepLyrics, bool forceAutoSwitch)
{
    request(begin(track), track, source, resumeTime, autoPlay, forceAutoSwitch);
    afterResolveRequest(track, keepLyrics);
}

void TrackStarter::request(const QPointer<TrackResolution> &resolution, const Track &track, const QString &source,
                           std::optional<double> resumeTime, std::optional<bool> autoPlay, bool forceAutoSwitch)
{
    const QJsonObject musicInfo = SourceResolver::musicInfo(track, source);
    const QString requested = m_resolver->preferredQualityKey();
    QPointer<TrackStarter> self(this);
    // Applied on a later turn, never inside this call or a script's code. An answer the engine
    // gives on a turn of its own (read from the script host) is applied at once: the load
    // leaves without another trip through the event loop.
    const auto inCall = std::make_shared<bool>(true);
    const bool ownTurns = m_scripts && m_scripts->completesOnTurnsOfTheirOwn();
    m_resolver->resolve(
        source, musicInfo, m_resolver->qualityFallbackKeys(), 0, 0,
        [=](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
            const auto apply = [=] {
                if (self)
                    self->applyResolution(resolution, track, source, resumeTime, autoPlay, forceAutoSwitch,
                                          requested, quality, resolved);
            };
            if (ownTurns && !*inCall)
                apply();
            else
                dispatch::main(self, apply);
        });
    *inCall = false;
}

void TrackStarter::afterResolveRequest(const Track &track, bool keepLyrics)
{
    QPointer<TrackStarter> self(this);
    // The old lines go at once; the new ones are fetched once the load has been issued.
    if (!keepLyrics)
        Q_EMIT lyricsCleared();
    deferStartWork([self, track] { Q_EMIT self->lyricsWanted(track, false); });
    // The entry shows the new title now; the cover comes with the load, or after a failure.
    m_host->publishEntry(false);
    deferStartWork([self, loads = m_playback->loadsIssued()] {
        if (self->m_playback->loadsIssued() == loads)
            self->m_host->publishEntry(true);
    });
}

void TrackStarter::applyResolution(const QPointer<TrackResolution> &r, const Track &track, const QString &source,
                                   std::optional<double> resumeTime, std::optional<bool> autoPlay,
                                   bool forceAutoSwitch, const QString &requestedQuality,
                                   const std::optional<QString> &quality,
                                   const Result<ScriptEngine::ResolvedUrl> &resolved)
{
    // Only the newest resolution of the current track may start playback.
    if (!isCurrent(r))
        return;
    if (resolved) {
        if (const auto url = m_resolver->playableAddress(resolved->url)) {
            m_host->showScriptName(resolved->scriptName.isEmpty() ? std::nullopt
                                                                  : std::optional<QString>(resolved->scriptName));
            m_host->showQuality(quality);
            showQualityFallback(requestedQuality, quality);
            m_origin = {resolved->handlerIndex, quality, source};
            m_playback->start(*url, resumeTime, autoPlay);
        }
    } else if (forceAutoSwitch || autoSwitchOn()) {
        switchWalk(r, track, source, resumeTime, autoPlay);
    }
    runStartWork();
}

// ===== Automatic source switching =====

void TrackStarter::switchWalk(const QPointer<TrackResolution> &r, const Track &track, const QString &failedSource,
                              std::optional<double> resumeTime, std::optional<bool> autoPlay,
                              std::function<void()> exhausted)
{
    const QStringList candidates = m_resolver->switchCandidates(failedSource);
    QPointer<TrackStarter> self(this);
    // Without any script nothing can be searched or resolved: say what is missing, once.
    if (m_scripts->getHandlerCount(QStringLiteral("request")) <= 0 && m_scripts->getRegisteredSources().isEmpty()) {
        dispatch::main(self, [self, r] {
            if (self->isCurrent(r))
                Q_EMIT self->scriptNeeded();
        });
        return;
    }
    if (candidates.isEmpty()) {
        dispatch::main(self, [self] { self->m_host->toast(QStringLiteral("自动切换失败：无可用音源")); });
        return;
    }
    // After a source that never answered, the toast says why the walk moves on.
    const bool slow = std::exchange(m_slowSourceNotice, false);
    dispatch::main(self, [self, slow] {
        self->m_host->toast(slow ? QStringLiteral("音源响应缓慢，正尝试自动切换音源...")
                                 : QStringLiteral("正尝试自动切换音源..."));
    });
    searchAndPlay(r, track, candidates, resumeTime, autoPlay, std::move(exhausted));
}

void TrackStarter::searchAndPlay(const QPointer<TrackResolution> &r, const Track &track, const QStringList &sources,
                                 std::optional<double> resumeTime, std::optional<bool> autoPlay,
                                 std::function<void()> exhausted)
{
    QPointer<TrackStarter> self(this);
    const QString requested = m_resolver->preferredQualityKey();
    SourceResolver::SwitchHooks hooks;
    hooks.stillWanted = [self, r] { return self && self->isCurrent(r); };
    hooks.stepFailed = [self, sources](int nextIndex) {
        if (self && std::exchange(self->m_slowSourceNotice, false) && nextIndex < sources.size())
            self->m_host->toast(QStringLiteral("音源响应缓慢，正尝试下一个音源..."));
    };
    m_resolver->switchWalk(track, sources, 0, hooks, [=](std::optional<SourceResolver::Switched> switched) {
        // Always applied on a later turn, like every answer of the walk.
        dispatch::main(self, [=] {
            if (!self->isCurrent(r))
                return;
            if (!switched) {
                if (exhausted)
                    exhausted();
                else
                    self->m_host->toast(QStringLiteral("自动切换失败：无可用音源"));
                return;
            }
            self->m_host->showQuality(switched->quality);
            self->showQualityFallback(requested, switched->quality);
            self->m_origin = {switched->resolved.handlerIndex, switched->quality, switched->source};
            // Without a carried wish, follow the user's wish to play, not the momentary
            // state: a failed start has isPlaying false while the user wants sound.
            const double resume = switched->carried && resumeTime ? *resumeTime : self->m_host->shownProgress();
            const bool play = switched->carried && autoPlay ? *autoPlay : self->m_playback->desiredPlaying();
            self->m_playback->start(switched->url, resume, play);
        });
    });
}

// ===== Cover lookup =====

void TrackStarter::lookUpCover(const Track &track)
{
    if (!SourceResolver::needsCoverLookup(track))
        return;
    QPointer<TrackStarter> self(this);
    m_resolver->lookUpCover(track, [self](const QString &songId, const QString &cover) {
        if (self)
            self->applyCover(songId, cover);
    });
}

void TrackStarter::applyCover(const QString &songId, const QString &coverUrl)
{
    if (!m_queue->current() || m_queue->current()->customId() != songId || m_queue->current()->coverUrl() == coverUrl)
        return;
    const Track old = *m_queue->current();
    Song song = old.toSong();
    song.coverURL = coverUrl;
    song.rawJson = Track::encodeRawInfoToJSONString(old.rawInfo());
    const Track rebuilt(song, old.audioUrl());
    m_queue->setCurrent(rebuilt);
    for (qsizetype i = 0; i < m_queue->tracks().size(); ++i) {
        const Track &entry = m_queue->tracks().at(i);
        if (entry.customId() == songId && entry.source().value_or(QString()) == old.source().value_or(QString())) {
            m_queue->replaceAt(i, rebuilt);
            break;
        }
    }
    m_host->publishEntry(true);
}
