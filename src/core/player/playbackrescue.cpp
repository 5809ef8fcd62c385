/*
 * Turns a playback failure into the next attempt, or into a stop with a message. Control enters at
 * itemFailed() and moves in one direction: another handler, a lower quality, another source, then
 * nothingLeftToPlay(). The two retries look up an address asynchronously, drop the answer if their
 * resolution is no longer current, and otherwise record the new origin and start playback. That
 * recorded origin is the state that links one failure to the next: if the new address fails too,
 * rescue() continues from it instead of from the beginning.
 */
#include "playbackrescue.h"

#include "core/engine/scriptengine.h"
#include "core/player/playbackdriver.h"
#include "core/player/playqueue.h"
#include "core/player/sourceresolver.h"
#include "core/player/trackstarter.h"
#include "platform/dispatch/dispatch.h"

#include <QPointer>

#include <cmath>

PlaybackRescue::PlaybackRescue(const Dependencies &deps, Host *host, QObject *parent)
    : QObject(parent),
      m_scripts(deps.scripts),
      m_resolver(deps.resolver),
      m_queue(deps.queue),
      m_starter(deps.starter),
      m_playback(deps.playback),
      m_host(host)
{
}

std::optional<double> PlaybackRescue::resumePoint() const
{
    // The song goes on where it failed.
    const double at = m_host->shownProgress();
    // Zero is a valid position and is passed on; NaN, infinity or a negative value gives no resume
    // time at all.
    return std::isfinite(at) && at >= 0 ? std::optional<double>(at) : std::nullopt;
}

// Filters out stalls that should be left alone, holds the item, then picks a path by whether the
// track names a source. Holding comes before the check for a current track, so the display is
// corrected even when the queue is empty.
void PlaybackRescue::itemFailed(bool endsItem)
{
    const auto track = m_queue->current();
    const auto source = track ? track->source() : std::nullopt;
    // A source of nothing but spaces counts as none, since there would be no script to ask for it.
    const bool hasSource = source && !source->trimmed().isEmpty();
    const bool platform = hasSource && musicsource::fromRawValue(*source).has_value();
    const bool autoSwitch = m_starter->autoSwitchOn();
    if (!endsItem) {
        // A stall may end by itself: only a script source with auto-switch on moves on.
        if (!autoSwitch || !hasSource || platform)
            return;
    }
    // A failed item plays no more, so the state never keeps showing "playing", whatever the
    // rescue below decides.
    m_playback->holdFailedItem();
    if (!track)
        return;
    // Kept for the length of this call only, so nothingLeftToPlay() can skip its toast if the
    // rescue ends right here. An ending reached later, from a lookup's callback, finds it false
    // and shows the toast.
    m_failureExplained = m_playback->failureExplained();
    if (!hasSource)
        nothingLeftToPlay(*track, false);
    else
        rescue(*track, *source, autoSwitch);
    m_failureExplained = false;
}

// Songs of the five platforms are rescued too: their addresses come from the scripts like any
// other.
void PlaybackRescue::rescue(const Track &track, const QString &source, bool autoSwitch)
{
    // An origin without a source of its own is taken to belong to the track's source; one without
    // a handler skips both retries and goes straight to switching.
    const TrackStarter::Origin &origin = m_starter->origin();
    const int count = m_scripts->getHandlerCount(QStringLiteral("request"));
    // The address came from a script of the track's own source (not a switch, a download or a
    // stored link).
    const bool fromScript = origin.handler && origin.source.value_or(source) == source;
    // Handler indexes start at 0: with 3 handlers, a failure of handler 0 continues at 1, while a
    // failure of handler 2 has no successor and falls through to the quality step.
    if (fromScript && autoSwitch && *origin.handler + 1 < count) {
        retryWithNextHandler(track, source, *origin.handler + 1);
        return;
    }
    if (fromScript && origin.quality) {
        const QStringList qualities = m_resolver->qualityFallbackKeys();
        const qsizetype at = qualities.indexOf(*origin.quality);
        // With four qualities, a failure at index 1 retries from index 2; a failure at index 3, or
        // a quality missing from the list (index -1), goes on to switching.
        if (at >= 0 && at + 1 < qualities.size()) {
            retryAtLowerQuality(track, source, *origin.handler, int(at + 1), autoSwitch);
            return;
        }
    }
    switchAfterFailure(track, source, autoSwitch);
}

void PlaybackRescue::switchAfterFailure(const Track &track, const QString &source, bool autoSwitch)
{
    // Without auto-switch the rescue ends here, and passing true lets the message name the script
    // and suggest turning the switch on.
    if (!autoSwitch) {
        nothingLeftToPlay(track, true);
        return;
    }
    // When the starter refuses the mark, no walk is begun and the song ends with the general
    // message.
    if (!m_starter->markSwitchedAway(track, source)) {
        nothingLeftToPlay(track, false);
        return;
    }
    QPointer<PlaybackRescue> self(this);
    // The walk reports through the callback that no source was left. It may outlive this object,
    // hence the guarded pointer.
    m_starter->switchWalk(m_starter->begin(track), track, source, m_host->shownProgress(), m_playback->desiredPlaying(),
                          [self, track] {
                              if (self)
                                  self->nothingLeftToPlay(track, false);
                          });
}

// Asks the handlers from startIndex on, beginning again at the first quality in the list. It is
// reached only with auto-switch on, which is why the follow-up steps are given true.
void PlaybackRescue::retryWithNextHandler(const Track &track, const QString &source, int startIndex)
{
    const QString requested = m_resolver->preferredQualityKey();
    QPointer<PlaybackRescue> self(this);
    // Position and origin are copied before the lookup begins, so the callback works with the
    // values of the failure and not with whatever is shown or recorded by the time the answer
    // arrives.
    const std::optional<double> resumeAt = resumePoint();
    const TrackStarter::Origin failed = m_starter->origin();
    // A retry is a resolution of its own: a newer start or resolution wins over it.
    const QPointer<TrackResolution> resolution = m_starter->begin(track);
    m_resolver->resolve(source, SourceResolver::musicInfo(track, source), m_resolver->qualityFallbackKeys(), 0,
                        startIndex,
        [self, track, source, requested, resolution, resumeAt, failed](
            std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
            dispatch::main(self, [=] {
                // A superseded lookup ends silently: the newer start owns the player now, and a
                // toast or a switch from here would disturb it.
                if (!self->m_starter->isCurrent(resolution))
                    return;
                // A script can answer with an address that playableAddress() rejects; that is
                // treated the same as no answer.
                const auto url = resolved ? self->m_resolver->playableAddress(resolved->url) : std::nullopt;
                if (!url) {
                    // The handler that failed may still play at a lower quality.
                    if (failed.handler && failed.quality) {
                        // Example: handler 0 failed at quality index 1 and no later handler
                        // delivered, so handler 0 is asked again from index 2.
                        const QStringList qualities = self->m_resolver->qualityFallbackKeys();
                        const qsizetype at = qualities.indexOf(*failed.quality);
                        if (at >= 0 && at + 1 < qualities.size()) {
                            self->retryAtLowerQuality(track, source, *failed.handler, int(at + 1), true);
                            return;
                        }
                    }
                    self->switchAfterFailure(track, source, true);
                    return;
                }
                const QString scriptName = resolved->scriptName;
                self->m_host->showScriptName(scriptName.isEmpty() ? std::nullopt : std::optional<QString>(scriptName));
                self->m_host->showQuality(quality);
                self->m_starter->showQualityFallback(requested, quality);
                self->m_host->toast(QStringLiteral("已切换至: ")
                                    + (scriptName.isEmpty() ? QStringLiteral("其他脚本") : scriptName));
                // Recorded before the start so that a failure of this address finds its own
                // handler: after handler 1 answers and fails, rescue() tries handler 2.
                self->m_starter->setOrigin({resolved->handlerIndex, quality, source});
                self->m_playback->start(*url, resumeAt, true);
            });
        });
}

// Without auto-switch only the script in use may answer.
void PlaybackRescue::retryAtLowerQuality(const Track &track, const QString &source, int handler, int qualityIndex,
                                         bool autoSwitch)
{
    const QString requested = m_resolver->preferredQualityKey();
    QPointer<PlaybackRescue> self(this);
    const std::optional<double> resumeAt = resumePoint();
    // holdFailedItem() paused the engine but kept this wish, so a song the user had paused is
    // reopened with autoPlay false.
    const bool wantsSound = m_playback->desiredPlaying();
    const QPointer<TrackResolution> resolution = m_starter->begin(track);
    m_resolver->resolve(source, SourceResolver::musicInfo(track, source), m_resolver->qualityFallbackKeys(),
                        qualityIndex, handler,
        [=](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
            dispatch::main(self, [=] {
                if (!self->m_starter->isCurrent(resolution))
                    return;
                // With auto-switch off, an answer from handler 2 when handler 1 was asked is
                // discarded, and the rescue ends with the message about the script in use.
                const bool sameScript = resolved && (autoSwitch || resolved->handlerIndex == handler);
                const auto url = resolved && sameScript ? self->m_resolver->playableAddress(resolved->url) : std::nullopt;
                if (!url) {
                    self->switchAfterFailure(track, source, autoSwitch);
                    return;
                }
                self->m_host->showQuality(quality);
                self->m_starter->showQualityFallback(requested, quality);
                self->m_starter->setOrigin({resolved->handlerIndex, quality, source});
                self->m_playback->start(*url, resumeAt, wantsSound);
            });
        });
}

void PlaybackRescue::nothingLeftToPlay(const Track &track, bool scriptInUseFailed)
{
    // The queue may have moved on while a lookup ran; stopping now would silence a different song.
    if (!m_queue->current() || m_queue->current()->id() != track.id())
        return;
    // The stop comes before the check below, so an item that explained its own failure is still
    // stopped and only the second message is left out.
    m_playback->stopFailedItem();
    if (m_failureExplained)
        return;
    const QString script = m_host->shownScriptName().value_or(QString());
    // With no script name to show, the general message is used even if the script in use is what
    // failed.
    if (scriptInUseFailed && !script.isEmpty()) {
        m_host->toast(QStringLiteral("音源脚本“%1”无法播放这首歌，开启自动切换音源或换用其他脚本也许可以解决").arg(script));
        return;
    }
    m_host->toast(QStringLiteral("这首歌无法播放，可用的音源都已尝试"));
}
