// From a queue entry to a playable address: starting a track, script resolution over the quality
// chain, automatic source switching, address cleaning and request headers, toasts, cover lookup
// and the reload at the preferred quality.
#include "audioplayer.h"

#include "core/models/audioquality.h"
#include "core/services/addresspolicy.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSet>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Uppercase without braces is the last choice for the download id in play(), used when a track has
// neither a customId nor an id text in its rawInfo.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The first of keys in rawInfo whose value is text.
std::optional<QString> firstTextOf(const std::optional<QJsonObject> &rawInfo, std::initializer_list<const char *> keys)
{
    if (!rawInfo)
        return std::nullopt;
    for (const char *key : keys) {
        // A number does not count as text: {"songmid": 12, "mid": "a"} gives "a". An empty string
        // does count and ends the search.
        const QJsonValue v = rawInfo->value(QLatin1StringView(key));
        if (v.isString())
            return v.toString();
    }
    return std::nullopt;
}

} // namespace

// ===== Starting a track =====

void AudioPlayer::play(const Track &track)
{
    // Playing the track that is already current means pause or resume, not a restart. Two tracks
    // are the same if customId and source both match, so id "7" from "kw" is not id "7" from "kg".
    // If either customId is missing or empty, the track ids are compared instead.
    if (m_queue->current()) {
        const Track &current = *m_queue->current();
        bool same = false;
        if (current.customId() && !current.customId()->isEmpty() && track.customId()
            && !track.customId()->isEmpty()) {
            same = *current.customId() == *track.customId()
                && current.source().value_or(QString()) == track.source().value_or(QString());
        } else {
            same = current.id() == track.id();
        }
        // An item that is loaded but not ready does not count as usable. A second tap on such a
        // track then falls through and starts it from the beginning instead of toggling.
        const bool usablePlayer = m_engine->hasActivePlayer() && (!m_media->hasItem() || m_media->isReady());
        if (same && usablePlayer) {
            togglePlayPause();
            return;
        }
    }

    m_engine->setDesiredPlaying(true);
    stopCurrentPlayback();
    // Must come before the new track's work is queued below, or that work would be dropped too. If
    // A is tapped and then B before A's work ran, A's play is still recorded here, while its
    // snapshot and cover lookup are thrown away.
    dropStartWork();
    setCurrentTrack(track);
    setIsPlaying(false);
    setProgress(0);
    // A missing or odd length counts as unknown: 215.0 is kept, while NaN, infinity and negative
    // values give 0.0.
    setDuration(std::isfinite(track.duration()) && track.duration() > 0 ? track.duration() : 0.0);
    m_lyricsController->resetCursor();
    m_autoSwitchAttemptedKeys.clear();
    m_autoSwitchAttemptedKeys.squeeze();
    m_playingHandlerIndex.reset();
    m_playingQuality.reset();
    m_playingSource.reset();
    m_slowSourceNotice = false;
    // Whatever an earlier start of a track is still resolving must not play any more.
    const quint64 session = beginResolution();
    // The engine starts (libmpv loads) while the address resolves, not at the app's start.
    dispatch::main(this, [this] { m_media->prepare(); });

    QPointer<AudioPlayer> self(this);
    // Queued rather than run now, so the start of playback comes first. runStartWork() runs the
    // list in the order it was filled, and the next play() drops whatever is still waiting.
    deferStartWork([self] { self->persistCurrentPlaybackState(true); });
    // A tap counts as a start even when the next tap comes before this one plays.
    deferStartWork([self, track] { self->recordPlay(track); }, true);
    deferStartWork([self, track] { self->lookUpCoverIfNeeded(track); });

    // A downloaded copy.
    const QString downloadId = track.customId()
        ? *track.customId()
        : firstTextOf(track.rawInfo(), {"songmid", "mid", "id"}).value_or(uuidText(track.id()));
    // A downloaded copy wins over the track's own address and over any script. If there is none,
    // or its address is not allowed, the next choices below are tried.
    if (const auto local = m_localTracks->localAudio(downloadId, track.source()); local && isAllowedPlaybackUrl(local->fileUrl)) {
        setCurrentPlaybackQuality(local->quality);
        setCurrentSourceScriptName(std::nullopt);
        deferStartWork([self, track] { self->fetchLyrics(track, true); });
        startPlayback(local->fileUrl, std::nullopt, std::nullopt);
        return;
    }

    // The track's own address, as it is.
    if (track.audioUrl() && !track.audioUrl()->isEmpty()) {
        // Strict parsing rejects a malformed address instead of repairing it. A rejected address
        // is no error here: the track goes on to be resolved through its source.
        const QUrl url(*track.audioUrl(), QUrl::StrictMode);
        if (url.isValid() && isAllowedPlaybackUrl(url)) {
            startPlayback(url, std::nullopt, true);
            return;
        }
    }

    if (!track.source() || track.source()->trimmed().isEmpty()) {
        // Without a source there is nothing to resolve and no later answer to wait for, so the
        // queued work runs right away.
        runStartWork();
        return;
    }
    const QString source = *track.source();

    if (source == QLatin1StringView(orvekpolicy::kSource)) {
        const QString orvekId = orvekpolicy::previewSongId(track.customId(), track.rawInfo(), track.id());
        const QUuid trackId = track.id();
        // The answer may arrive after the user has moved on, so it carries the session and track
        // id it was asked for. A stale answer returns before touching the queued work, which by
        // then belongs to the newer start. For a current one the work runs whether or not the
        // address was usable.
        auto done = [self, session, trackId](std::optional<QString> answer) {
            dispatch::main(self, [self, session, trackId, answer] {
                if (!self->isCurrentResolution(session, trackId))
                    return;
                const auto url = answer ? cleanPlayableURL(*answer) : std::nullopt;
                if (url && self->isAllowedPlaybackUrl(*url))
                    self->startPlayback(*url, std::nullopt, true);
                else
                    self->showToast(QStringLiteral("Orvek试听地址获取失败"));
                self->runStartWork();
            });
        };
        // Without a lookup the same callback gets an empty answer, so the failure toast and the
        // queued work follow the one path.
        if (m_orvekPreview)
            m_orvekPreview(orvekId, done);
        else
            done(std::nullopt);
        return;
    }

    // A fresh play has no resume time, starts playing, drops the old lyrics and forces the search
    // of other sources on failure, even when the automatic switch setting is off.
    resolveViaJSEngine(track, source, std::nullopt, true, false, true);
}

void AudioPlayer::playQueueEntry(int index)
{
    if (index < 0 || index >= m_queue->tracks().size())
        return;
    // The index is set after play(), and also when play() merely toggled the track that was
    // already current, as with a second entry of the same song.
    play(m_queue->tracks().at(index));
    setCurrentIndexInternal(index);
}

void AudioPlayer::recordPlay(const Track &track)
{
    // The album is taken from the raw info separately, and a track without encodable raw info is
    // stored as "{}". The finished Song is captured by value, so the later turn does not depend on
    // the track.
    Song song = track.toSong();
    song.album = track.albumFromRawInfo();
    song.rawJson = Track::encodeRawInfoToJSONString(track.rawInfo()).value_or(QStringLiteral("{}"));
    dispatch::main(this, [this, song] { m_history->recordTrackStart(song); });
}

void AudioPlayer::deferStartWork(std::function<void()> work, bool evenIfSuperseded)
{
    // Work marked evenIfSuperseded also runs when the start is replaced by another; the rest runs
    // only through runStartWork().
    m_startWork.append({std::move(work), evenIfSuperseded});
}

void AudioPlayer::dropStartWork()
{
    // The list is emptied before any of it runs, so work queued meanwhile lands in a new list and
    // is not lost with the old one.
    const QList<StartWork> waiting = std::exchange(m_startWork, {});
    for (const StartWork &work : waiting) {
        if (work.evenIfSuperseded)
            work.run();
    }
}

void AudioPlayer::runStartWork()
{
    // Work may start a track itself; it then finds its own list.
    const QList<StartWork> waiting = std::exchange(m_startWork, {});
    for (const StartWork &work : waiting)
        work.run();
}

bool AudioPlayer::isCurrentResolution(quint64 session, const QUuid &trackId) const
{
    // Both parts must hold: a newer resolution makes the session number stale, and a change of
    // current track makes the id differ. With no current track the answer is false.
    return session == m_resolutionSession && m_queue->current() && m_queue->current()->id() == trackId;
}

// ===== Script resolution over the quality chain =====

QString AudioPlayer::preferredQualityKey() const
{
    return m_resolver->preferredQualityKey();
}

QStringList AudioPlayer::qualityFallbackKeys() const
{
    return m_resolver->qualityFallbackKeys();
}

QJsonObject AudioPlayer::buildMusicInfo(const Track &track, const QString &source)
{
    return SourceResolver::musicInfo(track, source);
}

void AudioPlayer::resolveViaJSEngine(const Track &track, const QString &source,
                                     std::optional<double> resumeTime, std::optional<bool> autoPlay,
                                     bool keepLyrics, bool forceAutoSwitch)
{
    // Taking a new session here makes the answers of earlier resolutions stale, including the one
    // play() itself began.
    const quint64 session = beginResolution();
    const QJsonObject musicInfo = buildMusicInfo(track, source);
    // Captured before the wait, so the fallback toast compares the result with the quality wanted
    // at the start, even if the setting changes meanwhile.
    const QString requested = preferredQualityKey();
    QPointer<AudioPlayer> self(this);
    // The old lines go at once; the new ones are fetched once the load has been issued.
    if (!keepLyrics) {
        m_lyricsController->clearForNewFetch();
    }
    deferStartWork([self, track] { self->fetchLyrics(track, false); });
    // The entry shows the new title now; the cover comes with the load, or after a failure.
    setupNowPlayingInfo(false);
    // The number of loads is remembered now and compared when the work runs. If it was 4 and is
    // now 5, a load was issued and the cover comes with it. If it is still 4, nothing was loaded,
    // and the entry is published here with its cover.
    deferStartWork([self, loads = m_engine->loadsIssued()] {
        if (self->m_engine->loadsIssued() == loads)
            self->setupNowPlayingInfo();
    });
    // The walk begins at the first key of the quality chain. Its callback gets the quality that
    // answered, which may differ from the requested one.
    resolveMusicUrlWithFallback(
        source, musicInfo, qualityFallbackKeys(), 0, 0,
        [=](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
            // Always applied on a later turn, never inside the call.
            dispatch::main(self, [=] {
                self->applyResolution(session, track, source, resumeTime, autoPlay, forceAutoSwitch,
                                      requested, quality, resolved);
            });
        });
}

// Puts the outcome of a resolution into effect. A usable address has its script, quality, handler
// and source recorded and is then started. An error moves on to other sources under the same
// session, if the caller forced that or the setting allows it.
void AudioPlayer::applyResolution(quint64 session, const Track &track, const QString &source,
                                  std::optional<double> resumeTime, std::optional<bool> autoPlay,
                                  bool forceAutoSwitch, const QString &requestedQuality,
                                  const std::optional<QString> &quality,
                                  const Result<ScriptEngine::ResolvedUrl> &resolved)
{
    // Only the newest resolution of the current track may start playback.
    if (!isCurrentResolution(session, track.id()))
        return;
    if (resolved) {
        const auto url = cleanPlayableURL(resolved->url);
        if (url && isAllowedPlaybackUrl(*url)) {
            // An empty script name is stored as no name, so readers need to test for just one kind
            // of absence.
            setCurrentSourceScriptName(resolved->scriptName.isEmpty() ? std::nullopt
                                                                      : std::optional<QString>(resolved->scriptName));
            setCurrentPlaybackQuality(quality);
            showQualityFallbackToastIfNeeded(requestedQuality, quality, QStringLiteral("播放"));
            m_playingHandlerIndex = resolved->handlerIndex;
            m_playingQuality = quality;
            m_playingSource = source;
            startPlayback(*url, resumeTime, autoPlay);
        }
    } else if (forceAutoSwitch || autoSwitchSettingOn()) {
        startAutoSwitchWalk(session, track, source, resumeTime, autoPlay);
    }
    // Runs after startPlayback(), so the entry queued by resolveViaJSEngine() can see whether a
    // load was issued. It also runs after a failure, so lyrics and cover are still fetched for a
    // track that does not play.
    runStartWork();
}

bool AudioPlayer::autoSwitchSettingOn() const
{
    // The switch counts as off until the user has stored a choice.
    return m_settings->boolean(kAutoSwitchSourceKey, false);
}

double AudioPlayer::resolutionTimeoutSeconds() const
{
    return m_resolver->resolutionTimeoutSeconds();
}

void AudioPlayer::resolveMusicUrlWithFallback(const QString &source, const QJsonObject &musicInfo,
                                              const QStringList &qualities, int index, int jsStartIndex,
                                              WalkCompletion completion)
{
    m_resolver->resolve(source, musicInfo, qualities, index, jsStartIndex, std::move(completion));
}

void AudioPlayer::validatePlayableRemoteURLIfNeeded(const QString &urlText, std::function<void(bool)> completion)
{
    m_resolver->validatePlayable(urlText, std::move(completion));
}

// ===== Automatic source switching =====

void AudioPlayer::tryAutoSwitch(const Track &track, const QString &failedSource,
                                std::optional<double> resumeTime, std::optional<bool> autoPlay)
{
    // Called on its own, the walk needs a new session, which makes pending answers stale.
    // applyResolution() instead passes on the session it was given.
    startAutoSwitchWalk(beginResolution(), track, failedSource, resumeTime, autoPlay);
}

void AudioPlayer::startAutoSwitchWalk(quint64 session, const Track &track, const QString &failedSource,
                                      std::optional<double> resumeTime, std::optional<bool> autoPlay, bool rescue)
{
    const QStringList candidates = m_resolver->switchCandidates(failedSource);
    QPointer<AudioPlayer> self(this);
    // Without any script nothing can be searched or resolved: say what is missing, once.
    if (m_scripts->getHandlerCount(QStringLiteral("request")) <= 0 && m_scripts->getRegisteredSources().isEmpty()) {
        const QUuid trackId = track.id();
        dispatch::main(self, [self, session, trackId] {
            // Checked again on the later turn, so the message does not appear for a track the user
            // has already left.
            if (self->isCurrentResolution(session, trackId))
                self->showSourceScriptNeeded();
        });
        return;
    }
    if (candidates.isEmpty()) {
        dispatch::main(self, [self] { self->showToast(QStringLiteral("自动切换失败：无可用音源")); });
        return;
    }
    // After a source that never answered, the toast says why the walk moves on.
    const bool slow = std::exchange(m_slowSourceNotice, false);
    dispatch::main(self, [self, slow] {
        self->showToast(slow ? QStringLiteral("音源响应缓慢，正尝试自动切换音源...")
                             : QStringLiteral("正尝试自动切换音源..."));
    });
    searchAndPlay(session, track, candidates, 0, resumeTime, autoPlay, rescue);
}

void AudioPlayer::searchAndPlay(quint64 session, const Track &track, const QStringList &sources, int index,
                                std::optional<double> resumeTime, std::optional<bool> autoPlay, bool rescue)
{
    QPointer<AudioPlayer> self(this);
    const QString requested = preferredQualityKey();
    SourceResolver::SwitchHooks hooks;
    const QUuid trackId = track.id();
    // The walk can outlive the player, so self is tested before use. A false answer tells the walk
    // that its track or session is no longer current.
    hooks.stillWanted = [self, session, trackId] { return self && self->isCurrentResolution(session, trackId); };
    hooks.stepFailed = [self, sources](int nextIndex) {
        // The flag is cleared before the index is compared, so it does not linger after the last
        // source. With three sources, nextIndex 1 or 2 can show the toast; 3 means none is left,
        // and the final answer reports that.
        if (self && std::exchange(self->m_slowSourceNotice, false) && nextIndex < sources.size())
            self->showToast(QStringLiteral("音源响应缓慢，正尝试下一个音源..."));
    };
    m_resolver->switchWalk(track, sources, index, hooks, [=](std::optional<SourceResolver::Switched> switched) {
        // Always applied on a later turn, like every answer of the walk.
        dispatch::main(self, [=] {
            if (!self->isCurrentResolution(session, trackId))
                return;
            // An empty answer means no source gave a playable address. How that is reported
            // depends on whether the walk was a rescue.
            if (!switched) {
                self->onSourcesExhausted(track, rescue);
                return;
            }
            self->setCurrentPlaybackQuality(switched->quality);
            self->showQualityFallbackToastIfNeeded(requested, switched->quality, QStringLiteral("播放"));
            self->m_playingHandlerIndex = switched->resolved.handlerIndex;
            self->m_playingQuality = switched->quality;
            self->m_playingSource = switched->source;
            // Without a carried wish, follow the user's wish to play, not the momentary
            // state: a failed start has isPlaying false while the user wants sound.
            const std::optional<double> resume = switched->carried ? resumeTime : std::nullopt;
            const std::optional<bool> play = switched->carried ? autoPlay : std::nullopt;
            // With carried set and a resumeTime of 42.5, playback starts at 42.5. Without it, or
            // with no resume time, it starts at m_progress as it stands now, which is 0 right
            // after play().
            self->startPlayback(switched->url, resume.value_or(self->m_progress), play.value_or(self->m_engine->desiredPlaying()));
        });
    });
}

void AudioPlayer::onSourcesExhausted(const Track &track, bool rescue)
{
    // A rescue walk hands the track to onNothingLeftToPlay(); any other walk ends with a toast and
    // leaves the player's state as it is.
    if (rescue)
        onNothingLeftToPlay(track, false);
    else
        showToast(QStringLiteral("自动切换失败：无可用音源"));
}

void AudioPlayer::showSourceScriptNeeded()
{
    // The toast offers to open the script library, and the signal tells listeners the same without
    // their having to match the message text.
    showToast(kSourceScriptNeededMessage, ToastAction::OpenScriptLibrary);
    Q_EMIT sourceScriptNeeded();
}

// ===== Reload at the preferred quality =====

void AudioPlayer::reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch)
{
    if (!m_queue->current())
        return;
    const Track track = *m_queue->current();
    if (!track.source() || track.source()->trimmed().isEmpty())
        return;
    // A file on disk has no other quality to ask a source for, so it is left playing.
    if (track.audioUrl() && track.audioUrl()->startsWith(u"file:"))
        return;
    // Without an active player, as after a failed start, the last known progress stands in for the
    // engine's position.
    const double position = m_engine->hasActivePlayer() ? m_media->position() : m_progress;
    std::optional<double> resumeTime;
    // Positions up to 0.2 s count as the beginning: 0.1 gives no resume time, 63.4 resumes at
    // 63.4. A position that is not finite gives none either.
    if (std::isfinite(position) && position > 0.2)
        resumeTime = position;
    // A track still starting is not yet playing; keep the user's wish to play it.
    resolveViaJSEngine(track, *track.source(), resumeTime, m_isPlaying || m_engine->desiredPlaying(), true, forceAutoSwitch);
}

// ===== Address cleaning and request headers =====

std::optional<QUrl> AudioPlayer::cleanPlayableURL(const QString &text)
{
    return SourceResolver::cleanPlayableURL(text);
}

const QByteArray &AudioPlayer::userAgent()
{
    return SourceResolver::userAgent();
}

HttpHeaders AudioPlayer::playbackHTTPHeaders(const QUrl &url)
{
    return SourceResolver::requestHeaders(url);
}

bool AudioPlayer::isAllowedPlaybackUrl(const QUrl &url) const
{
    return m_resolver->isAllowedPlaybackUrl(url);
}

// ===== Toasts =====

void AudioPlayer::showToast(const QString &message)
{
    showToast(message, ToastAction::None);
}

void AudioPlayer::showToast(const QString &message, ToastAction action)
{
    // Text and action are both set before the signals, so a slot that reads them back gets the new
    // pair.
    m_toastMessage = message;
    m_toastAction = action;
    Q_EMIT toastMessageChanged();
    Q_EMIT toastRequested(message);
    QPointer<AudioPlayer> self(this);
    // The timer clears the toast only if its own text is still showing. If A appears at 0 s and B
    // at 1.5 s, A's timer at 2 s finds B and leaves it, and B goes at 3.5 s.
    m_clock->schedule(2000ms, [self, message] {
        if (self && self->m_toastMessage == message)
            self->setToastMessage(std::nullopt);
    });
}

void AudioPlayer::showQualityFallbackToastIfNeeded(const QString &requested, const std::optional<QString> &resolved,
                                                   const QString &scene)
{
    // No message comes back when there is nothing to report, and then no toast is shown.
    if (const auto message = SourceResolver::qualityFallbackMessage(requested, resolved, scene))
        showToast(*message);
}

// ===== Cover lookup =====

void AudioPlayer::lookUpCoverIfNeeded(const Track &track)
{
    if (!SourceResolver::needsCoverLookup(track))
        return;
    QPointer<AudioPlayer> self(this);
    m_resolver->lookUpCover(track, [self](const QString &songId, const QString &cover) {
        // The answer can arrive after the player is gone, hence the test. It names its song, so
        // the next step can check it against the current track.
        if (self)
            self->applyResolvedCoverIfCurrent(songId, cover);
    });
}

void AudioPlayer::applyResolvedCoverIfCurrent(const QString &songId, const QString &coverUrl)
{
    // An answer for a song that is no longer current is dropped, as is one that brings the cover
    // already set, which saves publishing the entry again. A current track without a customId
    // matches no answer.
    if (!m_queue->current() || m_queue->current()->customId() != songId || m_queue->current()->coverUrl() == coverUrl)
        return;
    const Track old = *m_queue->current();
    Song song = old.toSong();
    song.coverURL = coverUrl;
    song.rawJson = Track::encodeRawInfoToJSONString(old.rawInfo());
    // The track is rebuilt from a Song with the new cover; its raw info and its own address are
    // carried over explicitly so they are not lost.
    const Track rebuilt(song, old.audioUrl());
    setCurrentTrack(rebuilt);
    for (qsizetype i = 0; i < m_queue->tracks().size(); ++i) {
        const Track &entry = m_queue->tracks().at(i);
        // The queue must get the rebuilt track as well, or its entry would keep the old cover.
        // Source is compared along with customId, since two sources may use the same id, and the
        // search ends at the first match.
        if (entry.customId() == songId && entry.source().value_or(QString()) == old.source().value_or(QString())) {
            m_queue->replaceAt(i, rebuilt);
            break;
        }
    }
    // Publishing with the default argument also loads the new cover for the media controls.
    setupNowPlayingInfo();
}
