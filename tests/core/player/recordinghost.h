/*
 * Plays three roles at once, so calls made across separate interfaces land in one list of strings
 * whose order a test can compare. Actions append to events, while questions are answered from the
 * public fields, which a test sets beforehand. listenTo adds the signals of a TrackStarter to the
 * same list and has to be called before the starter acts.
 */
#pragma once

#include "core/player/playbackrescue.h"
#include "core/player/trackstarter.h"

#include <QStringList>
#include <QUrl>

// The player's side of TrackStarter and PlaybackRescue, and the media engine they drive: writes
// down every call, in order.
class RecordingHost final : public TrackStarter::Host, public PlaybackRescue::Host, public PlaybackDriver {
public:
    QStringList events;
    std::optional<QString> scriptName;
    double progress = 42;
    bool sound = true;
    bool explained = false;

    void start(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay) override
    {
        // "-" marks a value that was not given, which keeps it apart from 0 or from pause: a
        // resume at 12.5 with autoPlay false ends in "at 12.5 pause". One arg call fills the three
        // places together, so a percent sign in the address is not taken for a place marker.
        events << QStringLiteral("start %1 at %2 %3")
                      .arg(url.toString(), resumeTime ? QString::number(*resumeTime) : QStringLiteral("-"),
                           autoPlay ? (*autoPlay ? QStringLiteral("play") : QStringLiteral("pause")) : QStringLiteral("-"));
    }
    bool desiredPlaying() const override { return sound; }
    double shownProgress() const override { return progress; }
    quint64 loadsIssued() const override { return 0; }
    // Leaves no event, so a list of events does not show when media was prepared.
    void prepareMedia() override {}
    void publishEntry(bool loadArtwork) override
    {
        events << (loadArtwork ? QStringLiteral("entry with cover") : QStringLiteral("entry"));
    }
    void persist(bool) override { events << QStringLiteral("persist"); }
    void showScriptName(const std::optional<QString> &name) override
    {
        // Kept as well as logged, because shownScriptName reads it back.
        scriptName = name;
        events << QStringLiteral("script ") + name.value_or(QStringLiteral("-"));
    }
    void showQuality(const std::optional<QString> &quality) override
    {
        events << QStringLiteral("quality ") + quality.value_or(QStringLiteral("-"));
    }
    void toast(const QString &message) override { events << QStringLiteral("toast ") + message; }
    void holdFailedItem() override { events << QStringLiteral("hold"); }
    void stopFailedItem() override { events << QStringLiteral("stop"); }
    bool failureExplained() const override { return explained; }
    std::optional<QString> shownScriptName() const override { return scriptName; }

    // Writes down what the starter reports too.
    void listenTo(TrackStarter *starter)
    {
        // The lambdas hold this and no context object, so the host has to stay alive as long as
        // the starter can emit.
        QObject::connect(starter, &TrackStarter::lyricsWanted,
                         [this](const Track &track, bool) { events << QStringLiteral("lyrics ") + track.name(); });
        QObject::connect(starter, &TrackStarter::scriptNeeded, [this] { events << QStringLiteral("script needed"); });
    }
};

