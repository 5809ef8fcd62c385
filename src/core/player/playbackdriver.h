#pragma once

#include <QUrl>
#include <QtGlobal>

#include <optional>

// What starting a track and rescuing a failed one ask of the media engine side (the
// PlaybackController in the app); its own interface so each can be tested against a recorder.
class PlaybackDriver {
public:
    virtual ~PlaybackDriver() = default;
    virtual void start(const QUrl &url, std::optional<double> resumeTime, std::optional<bool> autoPlay) = 0;
    // The user's wish for sound (not the momentary state).
    virtual bool desiredPlaying() const = 0;
    // Media loads issued so far.
    virtual quint64 loadsIssued() const = 0;
    // Readies the media engine ahead of the first item.
    virtual void prepareMedia() = 0;
    // Pauses the failed item (the wish for sound is kept) and republishes the entry.
    virtual void holdFailedItem() = 0;
    // Stops the engine, shows paused and republishes the entry.
    virtual void stopFailedItem() = 0;
    // The failed item has shown its own message already (a local file that did not open).
    virtual bool failureExplained() const = 0;
};
