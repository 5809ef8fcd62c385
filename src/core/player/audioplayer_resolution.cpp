// From a queue entry to a playable address: starting a track, script resolution over the quality
// chain, automatic source switching, address cleaning and request headers, toasts, cover lookup
// and the reload at the preferred quality.
#include "audioplayer.h"

#include "core/models/audioquality.h"
#include "core/models/musicsourceprotocol.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/dispatch.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Hosts and referers of the streaming services.
const QString kKuwoFileSpaceHost = QStringLiteral("antiserver.kuwo.cn");
const QString kKuwoStreamCdnSuffix = QStringLiteral(".sycdn.kuwo.cn");

struct RefererRule {
    std::function<bool(const QString &host)> matches;
    QByteArray referer;
};

const QList<RefererRule> &refererRules()
{
    static const QList<RefererRule> rules{
        {[](const QString &h) { return h.endsWith(u".qq.com") || h.contains(u"qqmusic"); },
         QByteArrayLiteral("https://y.qq.com/")},
        {[](const QString &h) { return h.endsWith(u".kuwo.cn"); }, QByteArrayLiteral("https://www.kuwo.cn/")},
        {[](const QString &h) { return h.endsWith(u".kugou.com"); }, QByteArrayLiteral("https://www.kugou.com/")},
        {[](const QString &h) {
             return h.endsWith(u".music.163.com") || h.endsWith(u".126.net") || h.contains(u"music.163");
         },
         QByteArrayLiteral("https://music.163.com/")},
        {[](const QString &h) { return h.endsWith(u".migu.cn"); }, QByteArrayLiteral("https://music.migu.cn/")},
        {[](const QString &h) { return h.endsWith(u"gdstudio.xyz"); },
         QByteArrayLiteral("https://music-api.gdstudio.xyz/")},
    };
    return rules;
}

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
        const QJsonValue v = rawInfo->value(QLatin1StringView(key));
        if (v.isString())
            return v.toString();
    }
    return std::nullopt;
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
    static const QRegularExpression suffix(
        QStringLiteral(R"(\s*(\([^()]*\)|\[[^\[\]]*\]|（[^（）]*）|【[^【】]*】)\s*$)"));
    const QString text = comparableText(title).trimmed();
    QString core = text;
    core.remove(suffix);
    core = core.trimmed();
    return core.isEmpty() ? text : core;
}

// The single artists of an artist line ("周杰伦、五月天", "A / B", "A & B", "A feat. B").
QSet<QString> artistSet(const QString &artists)
{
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

// A hit is the same song when the titles agree once a bracketed suffix is set aside and the
// artist lines name at least one artist in common.
bool isSameSong(const Song &hit, const Track &track)
{
    if (titleCore(hit.name) != titleCore(track.name()))
        return false;
    if (comparableText(hit.artist) == comparableText(track.artist()))
        return true;
    return artistSet(hit.artist).intersects(artistSet(track.artist()));
}

bool pathIsInside(const QString &path, const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QString d = QDir::cleanPath(QFileInfo(dir).canonicalFilePath().isEmpty()
                                          ? QFileInfo(dir).absoluteFilePath()
                                          : QFileInfo(dir).canonicalFilePath());
    return path.startsWith(d + QLatin1Char('/'));
}

} // namespace

// ===== Starting a track =====

void AudioPlayer::play(const Track &track)
{
    if (m_currentTrack) {
        const Track &current = *m_currentTrack;
        bool same = false;
        if (current.customId() && !current.customId()->isEmpty() && track.customId()
            && !track.customId()->isEmpty()) {
            same = *current.customId() == *track.customId()
                && current.source().value_or(QString()) == track.source().value_or(QString());
        } else {
            same = current.id() == track.id();
        }
        const bool usablePlayer = m_hasActivePlayer && (!m_media->hasItem() || m_media->isReady());
        if (same && usablePlayer) {
            togglePlayPause();
            return;
        }
    }

    m_desiredIsPlaying = true;
    stopCurrentPlayback();
    dropStartWork();
    setCurrentTrack(track);
    setIsPlaying(false);
    setProgress(0);
    setDuration(std::isfinite(track.duration()) && track.duration() > 0 ? track.duration() : 0.0);
    setCurrentLyric(-1, std::nullopt);
    m_autoSwitchAttemptedKeys.clear();
    m_autoSwitchAttemptedKeys.squeeze();
    m_playingHandlerIndex.reset();
    m_slowSourceNotice = false;
    // Whatever an earlier start of a track is still resolving must not play any more.
    const quint64 session = beginResolution();
    // The engine starts (libmpv loads) while the address resolves, not at the app's start.
    dispatch::main(this, [this] { m_media->prepare(); });

    QPointer<AudioPlayer> self(this);
    deferStartWork([self] { self->persistCurrentPlaybackState(true); });
    // A tap counts as a start even when the next tap comes before this one plays.
    deferStartWork([self, track] { self->recordPlay(track); }, true);
    deferStartWork([self, track] {
        self->refreshKuWoCoverForCurrentTrackIfNeeded(track);
        self->refreshKuGouCoverForCurrentTrackIfNeeded(track);
    });

    // A downloaded copy.
    const QString downloadId = track.customId()
        ? *track.customId()
        : firstTextOf(track.rawInfo(), {"songmid", "mid", "id"}).value_or(uuidText(track.id()));
    if (const auto local = m_localTracks->localAudio(downloadId, track.source()); local && isAllowedPlaybackUrl(local->fileUrl)) {
        setCurrentPlaybackQuality(local->quality);
        setCurrentSourceScriptName(std::nullopt);
        deferStartWork([self, track] { self->fetchLyrics(track, true); });
        startPlayback(local->fileUrl, std::nullopt, std::nullopt);
        return;
    }

    // The track's own address, as it is.
    if (track.audioUrl() && !track.audioUrl()->isEmpty()) {
        const QUrl url(*track.audioUrl(), QUrl::StrictMode);
        if (url.isValid() && isAllowedPlaybackUrl(url)) {
            startPlayback(url, std::nullopt, true);
            return;
        }
    }

    if (!track.source() || track.source()->trimmed().isEmpty()) {
        runStartWork();
        return;
    }
    const QString source = *track.source();

    if (source == u"ov") {
        const QString orvekId = track.customId()
            ? *track.customId()
            : firstTextOf(track.rawInfo(), {"id", "songId", "sourceId"}).value_or(uuidText(track.id()));
        const QUuid trackId = track.id();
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
        if (m_orvekPreview)
            m_orvekPreview(orvekId, done);
        else
            done(std::nullopt);
        return;
    }

    resolveViaJSEngine(track, source, std::nullopt, true, false, true);
}

void AudioPlayer::playQueueEntry(int index)
{
    if (index < 0 || index >= m_playlist.size())
        return;
    play(m_playlist.at(index));
    setCurrentIndexInternal(index);
}

void AudioPlayer::recordPlay(const Track &track)
{
    Song song = track.toSong();
    song.album = track.albumFromRawInfo();
    song.rawJson = Track::encodeRawInfoToJSONString(track.rawInfo()).value_or(QStringLiteral("{}"));
    dispatch::main(this, [this, song] { m_history->recordTrackStart(song); });
}

void AudioPlayer::deferStartWork(std::function<void()> work, bool evenIfSuperseded)
{
    m_startWork.append({std::move(work), evenIfSuperseded});
}

void AudioPlayer::dropStartWork()
{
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
    return session == m_resolutionSession && m_currentTrack && m_currentTrack->id() == trackId;
}

// ===== Script resolution over the quality chain =====

QString AudioPlayer::preferredQualityKey() const
{
    return m_quality->preferredQualityRaw();
}

QStringList AudioPlayer::qualityFallbackKeys() const
{
    QStringList keys;
    for (auto q : AudioQualityManager::fallbackOrder(m_quality->preferredQuality()))
        keys.append(AudioQualityManager::rawValue(q));
    return keys;
}

QJsonObject AudioPlayer::buildMusicInfo(const Track &track, const QString &source)
{
    QJsonObject info = track.rawInfo().value_or(QJsonObject());
    const bool lacksIds = info.isEmpty() || !info.contains(u"id") || !info.contains(u"songmid");
    if (lacksIds && track.customId()) {
        const auto addIfMissing = [&info](const char *key, const QString &value) {
            if (!info.contains(QLatin1StringView(key)))
                info.insert(QLatin1StringView(key), value);
        };
        addIfMissing("name", track.name());
        addIfMissing("singer", track.artist());
        addIfMissing("source", source);
        for (const char *key : {"id", "songId", "rid", "hash", "songmid", "strMediaMid", "copyrightId", "mid", "mediaId"})
            addIfMissing(key, *track.customId());
    }
    return info;
}

void AudioPlayer::resolveViaJSEngine(const Track &track, const QString &source,
                                     std::optional<double> resumeTime, std::optional<bool> autoPlay,
                                     bool keepLyrics, bool forceAutoSwitch)
{
    const quint64 session = beginResolution();
    const QJsonObject musicInfo = buildMusicInfo(track, source);
    const QString requested = preferredQualityKey();
    QPointer<AudioPlayer> self(this);
    // The old lines go at once; the new ones are fetched once the load has been issued.
    if (!keepLyrics) {
        ++m_lyricsGeneration;
        setIsLyricsLoading(true);
        setLyrics({});
        setCurrentLyric(-1, std::nullopt);
    }
    deferStartWork([self, track] { self->fetchLyrics(track, false); });
    // The entry shows the new title now; the cover comes with the load, or after a failure.
    setupNowPlayingInfo(false);
    deferStartWork([self, loads = m_loadsIssued] {
        if (self->m_loadsIssued == loads)
            self->setupNowPlayingInfo();
    });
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
            setCurrentSourceScriptName(resolved->scriptName.isEmpty() ? std::nullopt
                                                                      : std::optional<QString>(resolved->scriptName));
            setCurrentPlaybackQuality(quality);
            showQualityFallbackToastIfNeeded(requestedQuality, quality, QStringLiteral("播放"));
            m_playingHandlerIndex = resolved->handlerIndex;
            startPlayback(*url, resumeTime, autoPlay);
        }
    } else if (forceAutoSwitch || autoSwitchSettingOn()) {
        startAutoSwitchWalk(session, track, source, resumeTime, autoPlay);
    }
    runStartWork();
}

bool AudioPlayer::autoSwitchSettingOn() const
{
    return m_settings->boolean(kAutoSwitchSourceKey, false);
}

double AudioPlayer::resolutionTimeoutSeconds() const
{
    const double seconds = m_settings->real(kResolutionTimeoutKey, kDefaultResolutionTimeoutSeconds);
    return std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultResolutionTimeoutSeconds;
}

void AudioPlayer::resolveMusicUrlWithFallback(const QString &source, const QJsonObject &musicInfo,
                                              const QStringList &qualities, int index, int jsStartIndex,
                                              WalkCompletion completion)
{
    // A handler that neither answers nor fails must not hold the song: after the deadline the
    // walk counts as failed and whatever answers later is dropped.
    struct Once {
        WalkCompletion completion;
        Clock::TimerId deadline = 0;
    };
    auto once = std::make_shared<Once>();
    once->completion = std::move(completion);
    QPointer<AudioPlayer> self(this);
    Clock *clock = m_clock;
    const auto timeout = std::chrono::milliseconds(qint64(resolutionTimeoutSeconds() * 1000));
    once->deadline = m_clock->schedule(timeout, [self, once] {
        once->deadline = 0;
        if (!self || !once->completion)
            return;
        auto done = std::move(once->completion);
        once->completion = nullptr;
        self->m_slowSourceNotice = true;
        done(std::nullopt, Error{QStringLiteral("AudioPlayer"), kResolutionTimeoutCode, QStringLiteral("音源响应超时")});
    });
    walkQualities(source, musicInfo, qualities, index, jsStartIndex,
                  [once, clock](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
                      if (!once->completion)
                          return;
                      if (once->deadline)
                          clock->cancel(once->deadline);
                      once->deadline = 0;
                      auto done = std::move(once->completion);
                      once->completion = nullptr;
                      done(std::move(quality), std::move(resolved));
                  });
}

void AudioPlayer::walkQualities(const QString &source, const QJsonObject &musicInfo, const QStringList &qualities,
                                int index, int jsStartIndex, WalkCompletion completion)
{
    if (index < 0 || index >= qualities.size()) {
        completion(std::nullopt, Error{QStringLiteral("AudioPlayer"), -10, QStringLiteral("All qualities failed")});
        return;
    }
    const QString key = qualities.at(index);
    QPointer<AudioPlayer> self(this);
    auto next = [=] {
        if (self)
            self->walkQualities(source, musicInfo, qualities, index + 1, jsStartIndex, completion);
    };
    m_scripts->resolveMusicUrl(source, musicInfo, key, jsStartIndex,
                               [=](Result<ScriptEngine::ResolvedUrl> result) {
        if (!self)
            return;
        if (!result || result->url.isEmpty()) {
            next();
            return;
        }
        self->validatePlayableRemoteURLIfNeeded(result->url, [=](bool playable) {
            if (playable)
                completion(key, result);
            else
                next();
        });
    });
}

void AudioPlayer::validatePlayableRemoteURLIfNeeded(const QString &urlText, std::function<void(bool)> completion)
{
    if (urlText.startsWith(u"file:")) {
        // A script may only name files of our own.
        completion(isAllowedPlaybackUrl(QUrl(urlText)));
        return;
    }
    const auto url = cleanPlayableURL(urlText);
    if (!url || !isAllowedPlaybackUrl(*url)) {
        completion(false);
        return;
    }
    if (QFileInfo(url->path()).suffix().toLower() != u"flac") {
        completion(true);
        return;
    }
    // The probe and a 1.2 s timer race; the first answer counts, and a slow probe counts as playable.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, completion](bool playable) {
        if (*answered)
            return;
        *answered = true;
        completion(playable);
    };
    m_media->checkPlayable(*url, playbackHTTPHeaders(*url), this, answer);
    QPointer<AudioPlayer> self(this);
    m_clock->schedule(1200ms, [self, answer] {
        if (self)
            answer(true);
    });
}

// ===== Automatic source switching =====

void AudioPlayer::tryAutoSwitch(const Track &track, const QString &failedSource,
                                std::optional<double> resumeTime, std::optional<bool> autoPlay)
{
    startAutoSwitchWalk(beginResolution(), track, failedSource, resumeTime, autoPlay);
}

void AudioPlayer::startAutoSwitchWalk(quint64 session, const Track &track, const QString &failedSource,
                                      std::optional<double> resumeTime, std::optional<bool> autoPlay)
{
    QStringList candidates;
    for (const QVariantMap &entry : m_scripts->getRegisteredSources()) {
        const QVariant id = entry.value(QStringLiteral("id"));
        if (id.typeId() == QMetaType::QString && !candidates.contains(id.toString()))
            candidates.append(id.toString());
    }
    for (MusicSource platform : musicsource::allCases()) {
        const QString code = musicsource::rawValue(platform);
        if (!candidates.contains(code))
            candidates.append(code);
    }
    candidates.removeAll(failedSource);

    QPointer<AudioPlayer> self(this);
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
    searchAndPlay(session, track, candidates, 0, resumeTime, autoPlay);
}

void AudioPlayer::searchAndPlay(quint64 session, const Track &track, const QStringList &sources, int index,
                                std::optional<double> resumeTime, std::optional<bool> autoPlay)
{
    QPointer<AudioPlayer> self(this);
    if (index >= sources.size()) {
        dispatch::main(self, [self] { self->showToast(QStringLiteral("自动切换失败：无可用音源")); });
        return;
    }
    const QString source = sources.at(index);
    const QString keyword = track.artist() + QLatin1Char(' ') + track.name();
    m_scripts->searchSongs(source, keyword, 1, [=](Result<QList<Song>> found) {
        if (!self || !self->isCurrentResolution(session, track.id()))
            return;
        if (!found) {
            self->searchAndPlay(session, track, sources, index + 1, std::nullopt, std::nullopt);
            return;
        }
        // Only a hit that is the same song may play under the current title.
        const auto hit = std::find_if(found->cbegin(), found->cend(),
                                      [&track](const Song &s) { return isSameSong(s, track); });
        if (hit == found->cend()) {
            self->searchAndPlay(session, track, sources, index + 1, resumeTime, autoPlay);
            return;
        }
        const QJsonObject musicInfo{
            {QStringLiteral("name"), hit->name},
            {QStringLiteral("singer"), hit->artist},
            {QStringLiteral("source"), source},
            {QStringLiteral("id"), hit->sourceId},
            {QStringLiteral("songId"), hit->sourceId},
        };
        const QString requested = self->preferredQualityKey();
        self->resolveMusicUrlWithFallback(
            source, musicInfo, self->qualityFallbackKeys(), 0, 0,
            [=](std::optional<QString> quality, Result<ScriptEngine::ResolvedUrl> resolved) {
                dispatch::main(self, [=] {
                    if (!self->isCurrentResolution(session, track.id()))
                        return;
                    const auto url = resolved ? cleanPlayableURL(resolved->url) : std::nullopt;
                    if (!url || !self->isAllowedPlaybackUrl(*url)) {
                        if (std::exchange(self->m_slowSourceNotice, false) && index + 1 < sources.size())
                            self->showToast(QStringLiteral("音源响应缓慢，正尝试下一个音源..."));
                        self->searchAndPlay(session, track, sources, index + 1, resumeTime, autoPlay);
                        return;
                    }
                    self->setCurrentPlaybackQuality(quality);
                    self->showQualityFallbackToastIfNeeded(requested, quality, QStringLiteral("播放"));
                    self->m_playingHandlerIndex = resolved->handlerIndex;
                    // Without a carried wish, follow the user's wish to play, not the momentary
                    // state: a failed start has isPlaying false while the user wants sound.
                    self->startPlayback(*url, resumeTime.value_or(self->m_progress),
                                        autoPlay.value_or(self->m_desiredIsPlaying));
                });
            });
    });
}

// ===== Reload at the preferred quality =====

void AudioPlayer::reloadCurrentTrackWithPreferredQuality(bool forceAutoSwitch)
{
    if (!m_currentTrack)
        return;
    const Track track = *m_currentTrack;
    if (!track.source() || track.source()->trimmed().isEmpty())
        return;
    if (track.audioUrl() && track.audioUrl()->startsWith(u"file:"))
        return;
    const double position = m_hasActivePlayer ? m_media->position() : m_progress;
    std::optional<double> resumeTime;
    if (std::isfinite(position) && position > 0.2)
        resumeTime = position;
    // A track still starting is not yet playing; keep the user's wish to play it.
    resolveViaJSEngine(track, *track.source(), resumeTime, m_isPlaying || m_desiredIsPlaying, true, forceAutoSwitch);
}

// ===== Address cleaning and request headers =====

std::optional<QUrl> AudioPlayer::cleanPlayableURL(const QString &text)
{
    QString working = text;

    const QUrl parsed(working, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty()) {
        const QString scheme = parsed.scheme().toLower();
        const QString host = parsed.host().toLower();
        QString moveTo;
        if (scheme == u"http" && host == kKuwoFileSpaceHost)
            moveTo = QStringLiteral("https");
        else if (scheme == u"https" && host.endsWith(kKuwoStreamCdnSuffix))
            moveTo = QStringLiteral("http");
        if (!moveTo.isEmpty()) {
            QUrl moved = parsed;
            moved.setScheme(moveTo);
            if (moved.isValid())
                working = moved.toString(QUrl::FullyEncoded);
        }
    }

    if (const QUrl reparsed(working, QUrl::StrictMode); reparsed.isValid() && !working.isEmpty())
        working = reparsed.toString(QUrl::FullyEncoded);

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

const QByteArray &AudioPlayer::userAgent()
{
    static const QByteArray ua = QByteArrayLiteral(
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Veltune/1.4.0");
    return ua;
}

HttpHeaders AudioPlayer::playbackHTTPHeaders(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return {};
    HttpHeaders headers{{QByteArrayLiteral("User-Agent"), userAgent()}};
    for (const RefererRule &rule : refererRules()) {
        if (rule.matches(host)) {
            headers.append({QByteArrayLiteral("Referer"), rule.referer});
            break;
        }
    }
    return headers;
}

bool AudioPlayer::isAllowedPlaybackUrl(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme != u"file" || !url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    return pathIsInside(path, m_files.dataDir) || pathIsInside(path, m_files.cacheDir);
}

// ===== Toasts =====

void AudioPlayer::showToast(const QString &message)
{
    setToastMessage(message);
    Q_EMIT toastRequested(message);
    QPointer<AudioPlayer> self(this);
    m_clock->schedule(2000ms, [self, message] {
        if (self && self->m_toastMessage == message)
            self->setToastMessage(std::nullopt);
    });
}

QString AudioPlayer::qualityDisplayName(const QString &key)
{
    if (const auto q = AudioQualityManager::fromRawValue(key))
        return AudioQualityManager::displayName(*q);
    return key.toUpper();
}

void AudioPlayer::showQualityFallbackToastIfNeeded(const QString &requested, const std::optional<QString> &resolved,
                                                   const QString &scene)
{
    if (!resolved || resolved->isEmpty())
        return;
    if (requested.compare(*resolved, Qt::CaseInsensitive) == 0)
        return;
    showToast(scene + QStringLiteral("音质已降级：") + qualityDisplayName(requested) + QStringLiteral(" → ")
              + qualityDisplayName(*resolved));
}

// ===== Cover lookup =====

void AudioPlayer::refreshKuWoCoverForCurrentTrackIfNeeded(const Track &track)
{
    if (track.source().value_or(QString()) != u"kw" || !track.customId() || track.customId()->isEmpty())
        return;
    lookUpCover(track, QStringLiteral("kw"));
}

void AudioPlayer::refreshKuGouCoverForCurrentTrackIfNeeded(const Track &track)
{
    if (track.source().value_or(QString()) != u"kg" || !track.customId() || track.customId()->isEmpty()
        || !shouldRefreshKugouCover(track.coverUrl()))
        return;
    lookUpCover(track, QStringLiteral("kg"));
}

bool AudioPlayer::shouldRefreshKugouCover(const std::optional<QString> &cover)
{
    const QString trimmed = cover.value_or(QString()).trimmed();
    return trimmed.isEmpty() || trimmed.toLower().contains(u"/stdmusic/500/");
}

void AudioPlayer::lookUpCover(const Track &track, const QString &platform)
{
    const bool kuwo = platform == u"kw";
    QHash<QString, QString> &cache = kuwo ? m_kuwoCoverCache : m_kugouCoverCache;
    QSet<QString> &inFlight = kuwo ? m_kuwoCoverLookupInFlight : m_kugouCoverLookupInFlight;
    const QString songId = *track.customId();
    if (const QString cached = cache.value(songId); !cached.isEmpty()) {
        applyResolvedCoverIfCurrent(songId, cached);
        return;
    }
    if (inFlight.contains(songId))
        return;
    MusicSourceProtocol *adapter = m_adapters ? m_adapters(platform) : nullptr;
    if (!adapter)
        return;
    inFlight.insert(songId);
    QPointer<AudioPlayer> self(this);
    const QString name = track.name();
    const QString artist = track.artist();
    adapter->searchSongs(name + QLatin1Char(' ') + artist, 1, [=](Result<QList<Song>> found) {
        dispatch::main(self, [=] {
            QHash<QString, QString> &cache = kuwo ? self->m_kuwoCoverCache : self->m_kugouCoverCache;
            QSet<QString> &inFlight = kuwo ? self->m_kuwoCoverLookupInFlight : self->m_kugouCoverLookupInFlight;
            inFlight.remove(songId);
            if (!found || found->isEmpty())
                return;
            const QList<Song> &songs = *found;
            const Song *chosen = nullptr;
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
            if (cover.isEmpty())
                return;
            cache.insert(songId, cover);
            self->applyResolvedCoverIfCurrent(songId, cover);
        });
    });
}

void AudioPlayer::applyResolvedCoverIfCurrent(const QString &songId, const QString &coverUrl)
{
    if (!m_currentTrack || m_currentTrack->customId() != songId || m_currentTrack->coverUrl() == coverUrl)
        return;
    const Track old = *m_currentTrack;
    Song song = old.toSong();
    song.coverURL = coverUrl;
    song.rawJson = Track::encodeRawInfoToJSONString(old.rawInfo());
    const Track rebuilt(song, old.audioUrl());
    setCurrentTrack(rebuilt);
    for (qsizetype i = 0; i < m_playlist.size(); ++i) {
        const Track &entry = m_playlist.at(i);
        if (entry.customId() == songId && entry.source().value_or(QString()) == old.source().value_or(QString())) {
            m_playlist[i] = rebuilt;
            Q_EMIT playlistChanged();
            break;
        }
    }
    setupNowPlayingInfo();
}
