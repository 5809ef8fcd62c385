#pragma once

#include "core/player/playbackrescue.h"
#include "core/player/trackstarter.h"

#include <QStringList>
#include <QUrl>

// The player's side of TrackStarter and PlaybackRescue: writes down every call, in order.
class RecordingHost final : public TrackStarter::Host, public PlaybackRescue::Host {
public:
    QStringList events;
    std::optional<QString> scriptName;
    double progress = 42;
    bool sound = true;
    bool explained = false;

    void startPlayback(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay) override
    {
        events << QStringLiteral("start %1 at %2 %3")
                      .arg(url.toString(), resumeTime ? QString::number(*resumeTime) : QStringLiteral("-"),
                           autoPlay ? (*autoPlay ? QStringLiteral("play") : QStringLiteral("pause")) : QStringLiteral("-"));
    }
    bool wantsSound() const override { return sound; }
    double shownProgress() const override { return progress; }
    quint64 loadsIssued() const override { return 0; }
    void prepareEngine() override {}
    void publishEntry(bool loadArtwork) override
    {
        events << (loadArtwork ? QStringLiteral("entry with cover") : QStringLiteral("entry"));
    }
    void persist() override { events << QStringLiteral("persist"); }
    void fetchLyrics(const Track &track, bool) override { events << QStringLiteral("lyrics ") + track.name(); }
    void clearLyricsForNewFetch() override {}
    void showScriptName(const std::optional<QString> &name) override
    {
        scriptName = name;
        events << QStringLiteral("script ") + name.value_or(QStringLiteral("-"));
    }
    void showQuality(const std::optional<QString> &quality) override
    {
        events << QStringLiteral("quality ") + quality.value_or(QStringLiteral("-"));
    }
    void toast(const QString &message) override { events << QStringLiteral("toast ") + message; }
    void scriptNeeded() override { events << QStringLiteral("script needed"); }
    void holdFailedItem() override { events << QStringLiteral("hold"); }
    void stopPlaying() override { events << QStringLiteral("stop"); }
    bool failureExplained() const override { return explained; }
    std::optional<QString> shownScriptName() const override { return scriptName; }
};

