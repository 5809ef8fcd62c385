#pragma once

#include "core/engine/scriptengine.h"
#include "core/player/playerservices.h"
#include "core/player/track.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>

class LyricTranslator;
#include <optional>

// The current track's lyric lines and the lyric cursor. Lines come from a downloaded lyric file,
// the song's platform adapter, the built-in lyric service or the scripts' lyric handlers, in that
// order; a fetch for a track that is no longer current publishes nothing. Main thread only.
class LyricsController : public QObject {
    Q_OBJECT
public:
    using LocalLyricsAnswer = std::function<void(std::optional<QString>)>;
    // Looks for a downloaded lyric file's text; answers on the main thread unless context is gone.
    using LocalLyricsLookup = std::function<void(const Track &, QObject *context, LocalLyricsAnswer)>;

    struct Dependencies {
        ScriptEngine *scripts = nullptr;
        AdapterLookup adapters;
        LocalLyricsLookup localLyrics;
        // Whether a track (by id) is still the current one.
        std::function<bool(const QUuid &trackId)> isCurrent;
        // Translates foreign lyrics once they are shown; null: none.
        LyricTranslator *translator = nullptr;
    };

    explicit LyricsController(Dependencies deps, QObject *parent = nullptr);

    const QList<LyricLine> &lines() const { return m_lines; }
    bool isLoading() const { return m_loading; }
    int cursorIndex() const { return m_cursor; }
    const std::optional<QUuid> &cursorLineId() const { return m_cursorLineId; }
    // The line under the cursor (what the lyric view highlights), or empty.
    QString cursorLine() const;
    // The last line whose time is at or before t, or nothing.
    std::optional<QString> lineAt(double timelineTime) const;

    // Loads the track's lines; clearFirst empties the old ones at once.
    void fetch(const Track &track, bool clearFirst);
    // The old lines go at once and a fetch is on its way; any fetch still running is dropped.
    void clearForNewFetch();
    void resetCursor();
    // Lines set as they are (screens' tests); the cursor stays.
    void replaceLines(const QList<LyricLine> &lines) { setLines(lines); }
    // Moves the cursor to the last line at or before t (before the first line it names the
    // first one). True when the cursor moved.
    bool follow(double timelineTime);

Q_SIGNALS:
    void linesChanged();
    void loadingChanged();
    void cursorChanged();
    // New lines of the current track were published.
    void published();

private:
    void setLines(const QList<LyricLine> &lines);
    void translate(quint64 generation, const QUuid &trackId);
    void setLoading(bool loading);
    void setCursor(int index, const std::optional<QUuid> &lineId);

    Dependencies m_deps;
    QList<LyricLine> m_lines;
    bool m_loading = false;
    int m_cursor = -1;
    std::optional<QUuid> m_cursorLineId;
    quint64 m_generation = 0;
};
