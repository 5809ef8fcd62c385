// Lyrics of the current track, the lyric cursor and the lock-screen lyric line.
#include "audioplayer.h"

#include "core/models/musicsourceprotocol.h"
#include "core/player/lyricparser.h"
#include "platform/dispatch/dispatch.h"

#include <QPointer>

#include <cmath>

namespace {

// Parses on the pool when the text is long, so a large lyric never stalls the main thread;
// done runs on the main thread (dropped when context is gone first).
void parseLyricsThen(QObject *context, const QString &primary, const QString &translation,
                     std::function<void(QList<LyricLine>)> done)
{
    if (primary.size() + translation.size() < lrc::kParseInBackgroundSize) {
        done(lrc::parseBilingual(primary, translation));
        return;
    }
    dispatch::globalThenMain<QList<LyricLine>>(
        context, [primary, translation] { return lrc::parseBilingual(primary, translation); }, std::move(done));
}

} // namespace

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

    // 2. to 4.: the adapter, the scripts, the built-in lyric service.
    auto remote = [self, track, finish] {
        if (!self) {
            finish({});
            return;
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
                                                 [self, finish](Result<QString> text) {
                parseLyricsThen(self, text ? *text : QString(), QString(), finish);
            });
        };
        // 3. The scripts' own lyric handlers.
        auto viaScripts = [self, track, source, viaCustomService, finish] {
            if (!self || source.trimmed().isEmpty()) {
                viaCustomService();
                return;
            }
            self->m_scripts->resolveLyrics(source, buildMusicInfo(track, source),
                                           [self, viaCustomService, finish](Result<QString> text) {
                parseLyricsThen(self, text ? *text : QString(), QString(), [viaCustomService, finish](QList<LyricLine> lines) {
                    if (lines.isEmpty())
                        viaCustomService();
                    else
                        finish(lines);
                });
            });
        };
        // 2. The song's platform adapter.
        MusicSourceProtocol *adapter =
            (self->m_adapters && !source.isEmpty() && !songId.isEmpty()) ? self->m_adapters(source) : nullptr;
        if (!adapter) {
            viaScripts();
            return;
        }
        adapter->fetchLyric(songId, [self, viaScripts, finish](Result<Lyric> lyric) {
            // Adapters may answer on any thread.
            dispatch::main(self, [self, lyric, viaScripts, finish] {
                const QString primary = lyric ? lyric->lyric : QString();
                const QString translation = lyric ? lyric->trans.value_or(QString()) : QString();
                parseLyricsThen(self, primary, translation, [viaScripts, finish](QList<LyricLine> lines) {
                    if (lines.isEmpty())
                        viaScripts();
                    else
                        finish(lines);
                });
            });
        });
    };

    // 1. A downloaded lyric file, looked up off the main thread (it may list the whole folder).
    if (!m_localLyrics) {
        remote();
        return;
    }
    m_localLyrics(track, this, [self, generation, remote, finish](std::optional<QString> text) {
        if (!self || generation != self->m_lyricsGeneration)
            return;   // a newer fetch took over
        if (text && text->size() >= lrc::kParseInBackgroundSize) {
            parseLyricsThen(self, *text, QString(), [remote, finish](QList<LyricLine> lines) {
                if (lines.isEmpty())
                    remote();
                else
                    finish(lines);
            });
            return;
        }
        const QList<LyricLine> lines = text ? parseLRC(*text) : QList<LyricLine>();
        if (lines.isEmpty())
            remote();
        else
            dispatch::main(self, [finish, lines] { finish(lines); });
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
