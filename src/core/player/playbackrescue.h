#pragma once

#include "core/player/track.h"

#include <QObject>
#include <QUrl>

#include <optional>

class PlaybackDriver;
class PlayQueue;
class ScriptEngine;
class SourceResolver;
class TrackStarter;

// What happens after the address that was opened cannot be played. The song goes on through, in
// turn: the next script handler, a lower quality, and (with auto-switch) the other sources; when
// nothing is left it stops with a message that says which script failed. Each step is a
// resolution of the TrackStarter, so a newer start ends the rescue wherever it stands.
// Main thread only.
class PlaybackRescue : public QObject {
    Q_OBJECT
public:
    // The player's published state, as a rescue shows it.
    class Host {
    public:
        virtual ~Host() = default;
        // The script whose address plays, as shown.
        virtual std::optional<QString> shownScriptName() const = 0;
        virtual void showScriptName(const std::optional<QString> &name) = 0;
        virtual void showQuality(const std::optional<QString> &quality) = 0;
        virtual void toast(const QString &message) = 0;
        virtual double shownProgress() const = 0;
    };

    struct Dependencies {
        ScriptEngine *scripts = nullptr;
        SourceResolver *resolver = nullptr;
        PlayQueue *queue = nullptr;
        TrackStarter *starter = nullptr;   // the resolutions, where the playing address came from
        PlaybackDriver *playback = nullptr;   // the media engine side
    };

    PlaybackRescue(const Dependencies &deps, Host *host, QObject *parent = nullptr);

    // The current item failed. endsItem false: it only stalled and may recover by itself, so
    // without a rescue to run it is left alone.
    void itemFailed(bool endsItem);

private:
    void rescue(const Track &track, const QString &source, bool autoSwitch);
    void retryWithNextHandler(const Track &track, const QString &source, int startIndex);
    // The script whose address failed, asked again from the quality below the failed one.
    void retryAtLowerQuality(const Track &track, const QString &source, int handler, int qualityIndex,
                             bool autoSwitch);
    void switchAfterFailure(const Track &track, const QString &source, bool autoSwitch);
    void nothingLeftToPlay(const Track &track, bool scriptInUseFailed);
    std::optional<double> resumePoint() const;

    ScriptEngine *m_scripts;
    SourceResolver *m_resolver;
    PlayQueue *m_queue;
    TrackStarter *m_starter;
    PlaybackDriver *m_playback;
    Host *m_host;
    bool m_failureExplained = false;   // the failing item showed its own message
};
