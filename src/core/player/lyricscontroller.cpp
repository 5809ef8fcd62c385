#include "lyricscontroller.h"

#include "core/player/lyrictranslation.h"

#include "core/models/musicsourceprotocol.h"
#include "core/player/lyricparser.h"
#include "core/player/sourceresolver.h"
#include "platform/dispatch/dispatch.h"

#include <QPointer>

#include <algorithm>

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

LyricsController::LyricsController(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

QString LyricsController::cursorLine() const
{
    if (m_cursor < 0 || m_cursor >= m_lines.size())
        return {};
    return m_lines.at(m_cursor).content;
}

std::optional<QString> LyricsController::lineAt(double t) const
{
    std::optional<QString> found;
    for (const LyricLine &line : m_lines) {
        if (line.time > t)
            break;
        found = line.content;
    }
    return found;
}

void LyricsController::clearForNewFetch()
{
    ++m_generation;
    setLoading(true);
    setLines({});
    setCursor(-1, std::nullopt);
}

void LyricsController::resetCursor()
{
    setCursor(-1, std::nullopt);
}

bool LyricsController::follow(double t)
{
    if (m_lines.isEmpty())
        return false;
    int index = 0;   // before the first line the cursor already names it
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).time <= t)
            index = i;
        else
            break;
    }
    if (index == m_cursor)
        return false;
    setCursor(index, m_lines.at(index).id);
    return true;
}

void LyricsController::translate(quint64 generation, const QUuid &trackId)
{
    if (!m_deps.translator)
        return;
    QPointer<LyricsController> self(this);
    m_deps.translator->tryAutoTranslateLyricsIfNeeded(m_lines, this, [self, generation, trackId](QList<LyricLine> lines) {
        // A late answer for lines that have been replaced since (another track) is dropped.
        if (!self || generation != self->m_generation)
            return;
        if (self->m_deps.isCurrent && !self->m_deps.isCurrent(trackId))
            return;
        // The same lines (same ids) with their translations: the cursor stays where it is.
        self->setLines(lines);
    });
}

void LyricsController::setLines(const QList<LyricLine> &lines)
{
    m_lines = lines;
    Q_EMIT linesChanged();
}

void LyricsController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void LyricsController::setCursor(int index, const std::optional<QUuid> &lineId)
{
    if (m_cursor == index && m_cursorLineId == lineId)
        return;
    m_cursor = index;
    m_cursorLineId = lineId;
    Q_EMIT cursorChanged();
}

void LyricsController::fetch(const Track &track, bool clearFirst)
{
    setLoading(true);
    if (clearFirst) {
        setLines({});
        setCursor(-1, std::nullopt);
    }
    const quint64 generation = ++m_generation;
    QPointer<LyricsController> self(this);
    const QUuid trackId = track.id();
    // Publishes lines (or none) when this is still the newest fetch for the current track.
    auto finish = [self, generation, trackId](QList<LyricLine> lines) {
        if (!self || generation != self->m_generation)
            return;
        if (self->m_deps.isCurrent && !self->m_deps.isCurrent(trackId))
            return;
        std::stable_sort(lines.begin(), lines.end(), [](const LyricLine &a, const LyricLine &b) { return a.time < b.time; });
        self->setLines(lines);
        self->setCursor(-1, std::nullopt);
        self->setLoading(false);
        Q_EMIT self->published();
        self->translate(generation, trackId);
    };

    // 2. to 4.: the adapter, the built-in lyric service, the scripts.
    auto remote = [self, track, finish] {
        if (!self) {
            finish({});
            return;
        }
        const QString source = track.source().value_or(QString());
        const QString songId = track.customId().value_or(QString());
        // 4. The scripts' own lyric handlers.
        auto viaScripts = [self, track, source, finish] {
            if (!self || source.trimmed().isEmpty()) {
                dispatch::main([finish] { finish({}); });
                return;
            }
            self->m_deps.scripts->resolveLyrics(source, SourceResolver::musicInfo(track, source),
                                           [self, finish](Result<QString> text) {
                parseLyricsThen(self, text ? *text : QString(), QString(), finish);
            });
        };
        // 3. The built-in lyric service.
        auto viaCustomService = [self, source, songId, viaScripts, finish] {
            if (!self || songId.isEmpty()) {
                viaScripts();
                return;
            }
            self->m_deps.scripts->resolveCustomLyrics(songId, source.isEmpty() ? QStringLiteral("tx") : source,
                                                 [self, viaScripts, finish](Result<QString> text) {
                parseLyricsThen(self, text ? *text : QString(), QString(), [viaScripts, finish](QList<LyricLine> lines) {
                    if (lines.isEmpty())
                        viaScripts();
                    else
                        finish(lines);
                });
            });
        };
        // 2. The song's platform adapter.
        MusicSourceProtocol *adapter =
            (self->m_deps.adapters && !source.isEmpty() && !songId.isEmpty()) ? self->m_deps.adapters(source) : nullptr;
        if (!adapter) {
            viaCustomService();
            return;
        }
        adapter->fetchLyric(songId, [self, viaCustomService, finish](Result<Lyric> lyric) {
            // Adapters may answer on any thread.
            dispatch::main(self, [self, lyric, viaCustomService, finish] {
                const QString primary = lyric ? lyric->lyric : QString();
                const QString translation = lyric ? lyric->trans.value_or(QString()) : QString();
                parseLyricsThen(self, primary, translation, [viaCustomService, finish](QList<LyricLine> lines) {
                    if (lines.isEmpty())
                        viaCustomService();
                    else
                        finish(lines);
                });
            });
        });
    };

    // 1. A downloaded lyric file, looked up off the main thread (it may list the whole folder).
    if (!m_deps.localLyrics) {
        remote();
        return;
    }
    m_deps.localLyrics(track, this, [self, generation, remote, finish](std::optional<QString> text) {
        if (!self || generation != self->m_generation)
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
        const QList<LyricLine> lines = text ? lrc::parse(*text) : QList<LyricLine>();
        if (lines.isEmpty())
            remote();
        else
            dispatch::main(self, [finish, lines] { finish(lines); });
    });
}

