/*
 * Turns a track into an address that can be played. A walk asks the scripts for one quality after
 * another until one yields an address, optionally probing it and limiting each step by a deadline.
 * When a source fails, a second walk searches other sources for the same song and runs the quality
 * walk on the hit. Text from scripts passes through playableAddress(), which repairs it and admits
 * web addresses or files in the app's own folders. Callbacks hold a guarded pointer to the
 * resolver and drop late answers. Cover lookup keeps its own caches beside this.
 */
#include "sourceresolver.h"

#include "core/models/audioqualitymanager.h"
#include "core/models/musicsource.h"
#include "core/models/musicsourceprotocol.h"
#include "core/models/songkey.h"
#include "core/services/addresspolicy.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/media/mediaengine.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto kPlayableProbeWait = 1200ms;

// path must already be absolute and clean, as it is compared as text.
bool pathIsInside(const QString &path, const QString &dir)
{
    if (dir.isEmpty())
        return false;
    // An existing folder is compared by its canonical path, so links in it are resolved as they
    // are in path. canonicalFilePath() is empty for a folder that does not exist, hence the
    // absolute path as the alternative.
    const QString d = QDir::cleanPath(QFileInfo(dir).canonicalFilePath().isEmpty()
                                          ? QFileInfo(dir).absoluteFilePath()
                                          : QFileInfo(dir).canonicalFilePath());
    // The added slash keeps "/data/cache2/x" from counting as inside "/data/cache".
    return path.startsWith(d + QLatin1Char('/'));
}

// Titles and artists compare like the listening statistics compare them: whole text, letter case
// ignored, canonically equivalent texts equal.
QString comparableText(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toLower();
}

// The title without a trailing bracketed suffix: "晴天 (Live)" and "晴天【Live】" are "晴天".
QString titleCore(const QString &title)
{
    // Anchored at the end, so one suffix goes per call: "A (Live) [HD]" becomes "a (live)" after
    // the lower-casing.
    static const QRegularExpression suffix(
        QStringLiteral(R"(\s*(\([^()]*\)|\[[^\[\]]*\]|（[^（）]*）|【[^【】]*】)\s*$)"));
    const QString text = comparableText(title).trimmed();
    QString core = text;
    core.remove(suffix);
    core = core.trimmed();
    // A title that is nothing but a bracket, such as "(Intro)", would end up empty and match
    // others like it, so its whole text is kept.
    return core.isEmpty() ? text : core;
}

// The single artists of an artist line ("周杰伦、五月天", "A / B", "A & B", "A feat. B").
QSet<QString> artistSet(const QString &artists)
{
    // "feat" and "ft" need white space on both sides, so a name like "Swift" is not cut at its
    // "ft".
    static const QRegularExpression separators(
        QStringLiteral(R"(\s*(?:[、,，/;；&＆|]|\sfeat\.?\s|\sft\.?\s)\s*)"));
    QSet<QString> names;
    for (const QString &part : comparableText(artists).split(separators, Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

} // namespace

// Most dependencies may be null and are tested where they are used: without scripts a walk fails
// at once, without a quality manager it starts at 320k, and without a clock there is neither a
// deadline nor a probe.
SourceResolver::SourceResolver(const Dependencies &deps, QObject *parent)
    : QObject(parent),
      m_scripts(deps.scripts),
      m_quality(deps.quality),
      m_settings(deps.settings),
      m_clock(deps.clock),
      m_media(deps.media),
      m_files(deps.files),
      m_probe(deps.probe),
      m_adapters(deps.adapters)
{
}

// ===== Addresses and headers =====

std::optional<QUrl> SourceResolver::cleanPlayableURL(const QString &text)
{
    // The order of the repairs matters: the scheme is changed first, then the text is encoded,
    // then the query is mended, and the final strict parse judges the result of all three.
    QString working = text;

    const QUrl parsed(working, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty()) {
        // An empty answer means the scheme stays as it is.
        const QString moveTo = addresspolicy::schemeFor(parsed.scheme().toLower(), parsed.host().toLower());
        if (!moveTo.isEmpty()) {
            QUrl moved = parsed;
            moved.setScheme(moveTo);
            if (moved.isValid())
                working = moved.toString(QUrl::FullyEncoded);
        }
    }

    if (const QUrl reparsed(working, QUrl::StrictMode); reparsed.isValid() && !working.isEmpty())
        working = reparsed.toString(QUrl::FullyEncoded);

    // Some sources write query pairs as "name$value".
    const QStringList pieces = working.split(QLatin1Char('?'));
    if (pieces.size() == 2) {
        QString query = pieces.at(1);
        query.replace(QLatin1Char('$'), QLatin1Char('='));
        working = pieces.at(0) + QLatin1Char('?') + query;
    }

    const QUrl result(working, QUrl::StrictMode);
    if (working.isEmpty() || !result.isValid())
        return std::nullopt;
    return result;
}

std::optional<QUrl> SourceResolver::playableAddress(const QString &text, const FileLocations &files)
{
    // Scripts hand back addresses with spaces or a line break around them.
    const QString trimmed = text.trimmed();
    // Beyond this point the address is repaired or taken as a file, and both kinds must then pass
    // isAllowedUrl().
    if (trimmed.isEmpty())
        return std::nullopt;
    // A file address names a path as it stands: no query repair, no strict parse.
    const auto url = trimmed.startsWith(u"file:", Qt::CaseInsensitive) ? std::optional<QUrl>(QUrl(trimmed))
                                                                       : cleanPlayableURL(trimmed);
    if (!url || !url->isValid() || !isAllowedUrl(*url, files))
        return std::nullopt;
    return url;
}

const QByteArray &SourceResolver::userAgent()
{
    static const QByteArray ua = QByteArrayLiteral(
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Veltune/1.4.0");
    return ua;
}

HttpHeaders SourceResolver::requestHeaders(const QUrl &url)
{
    // An address without a host, such as a local file, gets no headers.
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return {};
    HttpHeaders headers{{QByteArrayLiteral("User-Agent"), userAgent()}};
    if (const QByteArray referer = addresspolicy::refererFor(host); !referer.isEmpty())
        headers.append({QByteArrayLiteral("Referer"), referer});
    return headers;
}

bool SourceResolver::isAllowedUrl(const QUrl &url, const FileLocations &files)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme != u"file" || !url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    // For an existing file the links are resolved, so a link inside the data folder that leads
    // elsewhere is judged by its target. A missing file has no canonical path; there ".." parts
    // are folded as text, so "/data/../etc/x" is compared as "/etc/x".
    const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    return pathIsInside(path, files.dataDir) || pathIsInside(path, files.cacheDir);
}

// ===== Songs =====

QJsonObject SourceResolver::musicInfo(const Track &track, const QString &source)
{
    // The raw info is the base. If it already holds both "id" and "songmid", or the song has no id
    // at all, it is returned unchanged.
    QJsonObject info = track.rawInfo().value_or(QJsonObject());
    const bool lacksIds = info.isEmpty() || !info.contains(u"id") || !info.contains(u"songmid");
    // The song's own id, whichever field it came in: a blank customId is no id.
    const QString id = SongKey::platformId(track.customId(), track.rawInfo());
    if (lacksIds && !id.isEmpty()) {
        // Fields that came with the raw info win; the track only fills gaps.
        const auto addIfMissing = [&info](const char *key, const QString &value) {
            if (!info.contains(QLatin1StringView(key)))
                info.insert(QLatin1StringView(key), value);
        };
        addIfMissing("name", track.name());
        addIfMissing("singer", track.artist());
        addIfMissing("source", source);
        info = SongKey::withIdFields(std::move(info), id);
    }
    return info;
}

QString SourceResolver::preferredQualityKey() const
{
    return m_quality ? m_quality->preferredQualityRaw() : QStringLiteral("320k");
}

QStringList SourceResolver::qualityFallbackKeys() const
{
    return qualityFallbackKeys(preferredQualityKey());
}

QStringList SourceResolver::qualityFallbackKeys(const QString &startKey) const
{
    const auto level = AudioQualityManager::fromRawValue(startKey);
    // A key that names no known level falls back to the preferred quality, or to k320 without a
    // manager.
    const AudioQualityManager::Quality start =
        level ? *level : (m_quality ? m_quality->preferredQuality() : AudioQualityManager::Quality::k320);
    QStringList keys;
    for (auto q : AudioQualityManager::fallbackOrder(start))
        keys.append(AudioQualityManager::rawValue(q));
    return keys;
}

// ===== The quality walk =====

double SourceResolver::resolutionTimeoutSeconds() const
{
    // Seconds one step of a walk may stay unanswered for each handler it may ask.
    constexpr double fallback = settingkeys::kSourceResolveTimeout.fallback;
    if (!m_settings)
        return fallback;
    const double seconds = settingkeys::read(*m_settings, settingkeys::kSourceResolveTimeout);
    // A stored 0, a negative or a non-finite value would end each step at once or give a
    // meaningless delay, so the default replaces it.
    return std::isfinite(seconds) && seconds > 0 ? seconds : fallback;
}

void SourceResolver::resolve(const QString &source, const QJsonObject &musicInfo, const QStringList &qualities,
                             int index, int jsStartIndex, WalkCompletion completion, WalkOptions options)
{
    // Without a clock the deadline is switched off, even if the options ask for one.
    walkQualities(source, musicInfo, qualities, index, jsStartIndex, options.validate, options.deadline && m_clock,
                  std::move(completion));
}

// Calls itself with index + 1 after a failure, so the list is tried in order and running off its
// end reports the failure of all. A step is settled by an answer, by moving on or by its deadline,
// whichever comes first; done blocks the others. If the resolver is gone when the script answers
// or the deadline fires, the completion is not called.
void SourceResolver::walkQualities(const QString &source, const QJsonObject &musicInfo, const QStringList &qualities,
                                   int index, int jsStartIndex, bool validate, bool deadline, WalkCompletion completion)
{
    if (index < 0 || index >= qualities.size() || !m_scripts) {
        completion(std::nullopt,
                   Error{QStringLiteral("AudioPlayer"), kAllQualitiesFailedCode, QStringLiteral("All qualities failed")});
        return;
    }
    const QString key = qualities.at(index);
    QPointer<SourceResolver> self(this);

    // One step: one quality asked of the handlers from jsStartIndex on. A handler that neither
    // answers nor fails must not hold the song: each handler the step may ask gets the whole
    // deadline, so a slow first script never keeps the walk from reaching the next one. After
    // the deadline the walk counts as failed and whatever answers later is dropped.
    struct Step {
        WalkCompletion completion;
        Clock::TimerId deadline = 0;
        bool done = false;
    };
    // Shared, because the script callback, the validation and the timer can all run after this
    // function has returned.
    auto step = std::make_shared<Step>();
    step->completion = std::move(completion);
    Clock *clock = m_clock;
    auto finish = [step, clock](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
        if (step->done)
            return;
        step->done = true;
        if (step->deadline && clock)
            clock->cancel(step->deadline);
        step->deadline = 0;
        // Moved into a local first, so the step no longer holds the completion while it runs.
        auto done = std::move(step->completion);
        done(std::move(quality), std::move(resolved));
    };
    auto next = [=] {
        if (self && !step->done) {
            // Closes this step before the next begins: its timer is cancelled, a late second
            // answer is ignored, and the next quality starts with a full deadline of its own.
            step->done = true;
            if (step->deadline && clock)
                clock->cancel(step->deadline);
            step->deadline = 0;
            self->walkQualities(source, musicInfo, qualities, index + 1, jsStartIndex, validate, deadline,
                                std::move(step->completion));
        }
    };
    m_scripts->resolveMusicUrl(source, musicInfo, key, jsStartIndex, [=](Result<ScriptEngine::ResolvedUrl> result) {
        if (!self || step->done)
            return;
        // An empty address counts as a failure, just like an error.
        if (!result || result->url.isEmpty()) {
            next();
            return;
        }
        if (!validate) {
            finish(key, result);
            return;
        }
        self->validatePlayable(result->url, [=](bool playable) {
            if (playable)
                finish(key, result);
            else
                next();
        });
    });
    // Armed once the request is out (and only when it did not settle inside the call).
    if (deadline && !step->done && self) {
        // With 3 request handlers and jsStartIndex 1, two may be asked, so a 10 s setting gives
        // 20000 ms. The lower limit of 1 keeps a full period even when the count leaves none.
        const int handlers = std::max(1, m_scripts->getHandlerCount(QStringLiteral("request")) - std::max(0, jsStartIndex));
        const auto timeout = std::chrono::milliseconds(qint64(resolutionTimeoutSeconds() * 1000 * handlers));
        step->deadline = m_clock->schedule(timeout, [self, step] {
            // The timer has fired, so its id is cleared and nobody tries to cancel it later.
            step->deadline = 0;
            if (!self || step->done)
                return;
            // Set before the signal, so nothing a slot sets off can settle this step a second
            // time. The deadline ends the whole walk: the lower qualities are not tried.
            step->done = true;
            Q_EMIT self->resolutionTimedOut();
            auto done = std::move(step->completion);
            done(std::nullopt, Error{QStringLiteral("AudioPlayer"), kResolutionTimeoutCode, QStringLiteral("音源响应超时")});
        });
    }
}

void SourceResolver::validatePlayable(const QString &urlText, std::function<void(bool)> completion)
{
    // An address that cannot be repaired or is not allowed counts as unplayable, which sends the
    // walk on to the next quality.
    const auto url = playableAddress(urlText);
    if (!url) {
        completion(false);
        return;
    }
    // Only paths ending in ".flac" are probed, in any letter case. Other addresses, or a resolver
    // without the means to probe or time it, are accepted at once.
    if ((!m_media && !m_probe) || !m_clock || QFileInfo(url->path()).suffix().toLower() != u"flac") {
        completion(true);
        return;
    }
    // The probe and a 1.2 s timer race; the first answer counts, and a slow probe counts as
    // playable. When the timer wins, the probe is cancelled: a dripping address never keeps a
    // read running (the probe also has its own overall deadline).
    struct Race {
        bool answered = false;
        std::function<void()> cancelProbe;
        Clock::TimerId timer = 0;
    };
    auto race = std::make_shared<Race>();
    Clock *clock = m_clock;
    auto answer = [race, completion, clock](bool playable, bool fromTimer) {
        if (race->answered)
            return;
        // Set before cancelProbe runs, so a probe that answers while being cancelled is ignored.
        race->answered = true;
        if (fromTimer) {
            if (race->cancelProbe)
                race->cancelProbe();
        } else if (race->timer) {
            clock->cancel(race->timer);
        }
        race->timer = 0;
        // Dropping the function releases whatever it captured as soon as the race is decided.
        race->cancelProbe = nullptr;
        completion(playable);
    };
    auto probeDone = [answer](bool playable) { answer(playable, false); };
    // A supplied probe takes precedence over the media engine. The engine's check leaves
    // cancelProbe empty, so if the timer wins there, its late answer is simply ignored.
    if (m_probe)
        race->cancelProbe = m_probe(*url, requestHeaders(*url), this, probeDone);
    else
        m_media->checkPlayable(*url, requestHeaders(*url), this, probeDone);
    // The probe may answer inside the call above; arming the timer after that would leave it
    // running for nothing.
    if (race->answered)
        return;
    QPointer<SourceResolver> self(this);
    race->timer = m_clock->schedule(kPlayableProbeWait, [self, answer] {
        if (self)
            answer(true, true);
    });
}

// ===== Other sources =====

QStringList SourceResolver::switchCandidates(const QString &failedSource) const
{
    // Registered sources come first in the order the scripts list them, then the built-in
    // platforms not yet named. The failed source is removed last, so it goes whichever list it
    // came from.
    QStringList candidates;
    if (m_scripts) {
        for (const QVariantMap &entry : m_scripts->getRegisteredSources()) {
            const QVariant id = entry.value(QStringLiteral("id"));
            // Entries whose id is not a text are skipped.
            if (id.typeId() == QMetaType::QString && !candidates.contains(id.toString()))
                candidates.append(id.toString());
        }
    }
    for (MusicSource platform : musicsource::allCases()) {
        const QString code = musicsource::rawValue(platform);
        if (!candidates.contains(code))
            candidates.append(code);
    }
    candidates.removeAll(failedSource);
    return candidates;
}

// The title cores must be equal, and then one shared artist is enough: "晴天 (Live)" by "周杰伦、五月天"
// matches "晴天" by "周杰伦".
bool SourceResolver::isSameSong(const Song &hit, const Track &track)
{
    if (titleCore(hit.name) != titleCore(track.name()))
        return false;
    if (comparableText(hit.artist) == comparableText(track.artist()))
        return true;
    return artistSet(hit.artist).intersects(artistSet(track.artist()));
}

// Tries one source per call and moves on by calling itself with index + 1. done gets nothing when
// the list is used up, and is not called at all once stillWanted says no or the resolver is gone.
// carried reaches the result as it was passed in, unless a search on the way failed, which makes
// it false from there on.
void SourceResolver::switchWalk(const Track &track, const QStringList &sources, int index, SwitchHooks hooks,
                                std::function<void(std::optional<Switched>)> done, bool carried)
{
    if (index >= sources.size() || !m_scripts) {
        done(std::nullopt);
        return;
    }
    QPointer<SourceResolver> self(this);
    const QString source = sources.at(index);
    const QString keyword = track.artist() + QLatin1Char(' ') + track.name();
    m_scripts->searchSongs(source, keyword, 1, [=](Result<QList<Song>> found) {
        // Asked again after each wait, because the user's choice may have changed while the search
        // or the walk was running.
        if (!self || (hooks.stillWanted && !hooks.stillWanted()))
            return;
        if (!found) {
            self->switchWalk(track, sources, index + 1, hooks, done, false);
            return;
        }
        // Only a hit that is the same song may play under the current title.
        const auto hit = std::find_if(found->cbegin(), found->cend(),
                                      [&track](const Song &s) { return isSameSong(s, track); });
        if (hit == found->cend()) {
            self->switchWalk(track, sources, index + 1, hooks, done, carried);
            return;
        }
        // Built from the hit and not from the track, so that the id belongs to the source being
        // asked.
        const QJsonObject info{
            {QStringLiteral("name"), hit->name},
            {QStringLiteral("singer"), hit->artist},
            {QStringLiteral("source"), source},
            {QStringLiteral("id"), hit->sourceId},
            {QStringLiteral("songId"), hit->sourceId},
        };
        self->resolve(source, info, self->qualityFallbackKeys(), 0, 0,
                      [=](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
            if (!self || (hooks.stillWanted && !hooks.stillWanted()))
                return;
            // Checked here as well, since a walk without validation hands back the script's text
            // as it came.
            const auto url = resolved ? self->playableAddress(resolved->url) : std::nullopt;
            if (!url) {
                // The hook gets the index of the source to be tried next and runs before that
                // search starts. A failed search or a search without a match moves on without
                // calling it.
                if (hooks.stepFailed)
                    hooks.stepFailed(index + 1);
                self->switchWalk(track, sources, index + 1, hooks, done, carried);
                return;
            }
            done(Switched{source, quality, *resolved, *url, carried});
        });
    });
}

// ===== Covers =====

bool SourceResolver::needsCoverLookup(const Track &track)
{
    // A true result guarantees the non-empty customId that lookUpCover() relies on.
    if (!track.customId() || track.customId()->isEmpty())
        return false;
    const QString source = track.source().value_or(QString());
    if (source == u"kw")
        return kuwoAddressPolicy().coverNeedsLookup(track.coverUrl());
    if (source == u"kg")
        return kugouAddressPolicy().coverNeedsLookup(track.coverUrl());
    return false;
}

// Needs a track with a customId. found runs only when there is a cover: inside this call for a
// cached one, later for a search. A second request for an id already being looked up is dropped
// together with its callback.
void SourceResolver::lookUpCover(const Track &track,
                                 std::function<void(const QString &songId, const QString &cover)> found)
{
    const QString platform = track.source().value_or(QString());
    const bool kuwo = platform == u"kw";
    QHash<QString, QString> &cache = kuwo ? m_kuwoCoverCache : m_kugouCoverCache;
    QSet<QString> &inFlight = kuwo ? m_kuwoCoverLookupInFlight : m_kugouCoverLookupInFlight;
    const QString songId = *track.customId();
    if (const QString cached = cache.value(songId); !cached.isEmpty()) {
        found(songId, cached);
        return;
    }
    if (inFlight.contains(songId))
        return;
    // Looked up before the id is marked as in flight; otherwise a platform without an adapter
    // would leave the mark set for good.
    MusicSourceProtocol *adapter = m_adapters ? m_adapters(platform) : nullptr;
    if (!adapter)
        return;
    inFlight.insert(songId);
    QPointer<SourceResolver> self(this);
    const QString name = track.name();
    const QString artist = track.artist();
    adapter->searchSongs(name + QLatin1Char(' ') + artist, 1, [=](Result<QList<Song>> hits) {
        dispatch::main(self, [=] {
            // Fetched again through self, because capturing the outer references by value would
            // copy the containers and the changes would be lost.
            QHash<QString, QString> &cache = kuwo ? self->m_kuwoCoverCache : self->m_kugouCoverCache;
            QSet<QString> &inFlight = kuwo ? self->m_kuwoCoverLookupInFlight : self->m_kugouCoverLookupInFlight;
            // Comes before the early returns, so a lookup that failed or found nothing can be
            // repeated.
            inFlight.remove(songId);
            if (!hits || hits->isEmpty())
                return;
            const QList<Song> &songs = *hits;
            const Song *chosen = nullptr;
            // For "kw" the id must match exactly, or there is no cover. Otherwise the choice
            // loosens step by step: the id with letter case ignored, then the same name and
            // artist, then the first hit.
            if (kuwo) {
                for (const Song &s : songs) {
                    if (s.sourceId == songId) {
                        chosen = &s;
                        break;
                    }
                }
            } else {
                for (const Song &s : songs) {
                    if (s.sourceId.compare(songId, Qt::CaseInsensitive) == 0) {
                        chosen = &s;
                        break;
                    }
                }
                for (qsizetype i = 0; !chosen && i < songs.size(); ++i) {
                    if (songs.at(i).name == name && songs.at(i).artist == artist)
                        chosen = &songs.at(i);
                }
                if (!chosen)
                    chosen = &songs.first();
            }
            if (!chosen)
                return;
            const QString cover = kuwo ? chosen->coverURL.value_or(QString())
                                       : chosen->coverURL.value_or(QString()).trimmed();
            // An empty cover is not cached, so a later request searches again.
            if (cover.isEmpty())
                return;
            cache.insert(songId, cover);
            found(songId, cover);
        });
    });
}

// ===== Messages =====

QString SourceResolver::qualityDisplayName(const QString &key)
{
    // An unknown key is shown in capitals, for example "xyz" as "XYZ".
    if (const auto q = AudioQualityManager::fromRawValue(key))
        return AudioQualityManager::displayName(*q);
    return key.toUpper();
}

std::optional<QString> SourceResolver::qualityFallbackMessage(const QString &requested,
                                                              const std::optional<QString> &resolved,
                                                              const QString &scene)
{
    // No message without a resolved quality, nor when both keys differ only in letter case, such
    // as "FLAC" and "flac".
    if (!resolved || resolved->isEmpty())
        return std::nullopt;
    if (requested.compare(*resolved, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return scene + QStringLiteral("音质已降级：") + qualityDisplayName(requested) + QStringLiteral(" → ")
        + qualityDisplayName(*resolved);
}
