// Lyrics of the current track, the lyric cursor and the lock-screen lyric line.
#include "audioplayer.h"

#include "core/models/musicsourceprotocol.h"
#include "core/player/lyricparser.h"
#include "platform/dispatch/dispatch.h"

#include <QPointer>

#include <cmath>

QList<LyricLine> AudioPlayer::parseLRC(const QString &text)
{
    return lrc::parse(text);
}

QList<LyricLine> AudioPlayer::parseBilingualLRC(const QString &primary, const QString &translation)
{
    return lrc::parseBilingual(primary, translation);
}

void AudioPlayer::fetchLyricsForCurrentTrack()
{
    if (m_currentTrack)
        fetchLyrics(*m_currentTrack, true);
}

void AudioPlayer::fetchLyrics(const Track &track, bool clearFirst)
{
    setIsLyricsLoading(true);
    if (clearFirst) {
        setLyrics({});
        setCurrentLyric(-1, std::nullopt);
    }
    const quint64 generation = ++m_lyricsGeneration;
    QPointer<AudioPlayer> self(this);
    const QUuid trackId = track.id();
    // Publishes lines (or none) when this is still the newest fetch for the current track.
    auto finish = [self, generation, trackId](QList<LyricLine> lines) {
        if (!self || generation != self->m_lyricsGeneration)
            return;
        if (!self->m_currentTrack || self->m_currentTrack->id() != trackId)
            return;
        std::stable_sort(lines.begin(), lines.end(), [](const LyricLine &a, const LyricLine &b) { return a.time < b.time; });
        self->setLyrics(lines);
        self->setCurrentLyric(-1, std::nullopt);
        self->setIsLyricsLoading(false);
        self->updateNowPlayingLyrics(self->rawPlaybackTime());
        self->setupNowPlayingInfo();
    };

    // 1. A downloaded lyric file.
    if (m_localLyrics) {
        if (const auto text = m_localLyrics(track)) {
            const auto lines = parseLRC(*text);
            if (!lines.isEmpty()) {
                dispatch::main(this, [finish, lines] { finish(lines); });
                return;
            }
        }
    }

    const QString source = track.source().value_or(QString());
    const QString songId = track.customId().value_or(QString());
    // 4. The built-in lyric service.
    auto viaCustomService = [self, source, songId, finish] {
        if (!self || songId.isEmpty()) {
            dispatch::main([finish] { finish({}); });
            return;
        }
        self->m_scripts->resolveCustomLyrics(songId, source.isEmpty() ? QStringLiteral("tx") : source,
                                             [finish](Result<QString> text) {
            finish(text ? AudioPlayer::parseLRC(*text) : QList<LyricLine>{});
        });
    };
    // 3. The scripts' own lyric handlers.
    auto viaScripts = [self, track, source, viaCustomService, finish] {
        if (!self || source.trimmed().isEmpty()) {
            viaCustomService();
            return;
        }
        self->m_scripts->resolveLyrics(source, buildMusicInfo(track, source),
                                       [viaCustomService, finish](Result<QString> text) {
            const auto lines = text ? AudioPlayer::parseLRC(*text) : QList<LyricLine>{};
            if (lines.isEmpty())
                viaCustomService();
            else
                finish(lines);
        });
    };
    // 2. The song's platform adapter.
    MusicSourceProtocol *adapter = (m_adapters && !source.isEmpty() && !songId.isEmpty()) ? m_adapters(source) : nullptr;
    if (!adapter) {
        viaScripts();
        return;
    }
    adapter->fetchLyric(songId, [self, viaScripts, finish](Result<Lyric> lyric) {
        // Adapters may answer on any thread.
        dispatch::main(self, [lyric, viaScripts, finish] {
            const auto lines = lyric ? AudioPlayer::parseBilingualLRC(lyric->lyric, lyric->trans.value_or(QString()))
                                     : QList<LyricLine>{};
            if (lines.isEmpty())
                viaScripts();
            else
                finish(lines);
        });
    });
}

double AudioPlayer::lyricReferenceTime() const
{
    return lyricTimelineTime(rawPlaybackTime());
}

std::optional<QString> AudioPlayer::getCurrentLyric(double time) const
{
    const double t = lyricTimelineTime(time);
    std::optional<QString> found;
    for (const LyricLine &line : m_lyrics) {
        if (line.time > t)
            break;
        found = line.content;
    }
    return found;
}

void AudioPlayer::updateNowPlayingLyrics(double time)
{
    if (m_lyrics.isEmpty())
        return;
    const double t = lyricTimelineTime(time);
    int index = 0;   // before the first line the cursor already names it
    for (int i = 0; i < m_lyrics.size(); ++i) {
        if (m_lyrics.at(i).time <= t)
            index = i;
        else
            break;
    }
    if (index == m_currentLyricIndex)
        return;
    setCurrentLyric(index, m_lyrics.at(index).id);
    if (m_lockScreenLyricsEnabled)
        writeLockScreenLyric(m_lyrics.at(index).content);
}
