#pragma once

#include "platform/net/urlsession.h"

#include <QObject>
#include <QUrl>

#include <functional>

// The media player: one item at a time, with per-item request headers. Every load returns a
// ticket; every event carries the ticket of the item it belongs to, so a listener drops events
// of items that are no longer current. Events arrive on the main thread, never inside the call
// that caused them. Times are seconds (double); NaN means "not known".
class MediaEngine : public QObject {
    Q_OBJECT
public:
    using Ticket = quint64;

    enum class EndReason { Eof, Error };
    Q_ENUM(EndReason)

    struct LoadOptions {
        HttpHeaders headers;      // sent with every request of this item
        QByteArray userAgent;     // empty: the engine's default
        QByteArray referrer;      // empty: none
        double startSeconds = 0;  // start position
        bool paused = true;       // start paused; the caller plays once ready
    };

    using QObject::QObject;

    // Loads what the first item needs ahead of it; nothing when that is done already.
    virtual void prepare() {}
    // An item is on its way (its address is being found): what prepare() left loaded goes now,
    // so the item's load has nothing to replace. Nothing when nothing is left.
    virtual void expectItem() {}
    // Replaces the current item (the old one ends without an event) and returns its ticket.
    virtual Ticket load(const QUrl &url, const LoadOptions &options) = 0;
    // Drops the current item; no events follow for it.
    virtual void stop() = 0;
    virtual bool hasItem() const = 0;
    virtual bool isReady() const = 0;          // current item ready to play
    virtual Ticket currentTicket() const = 0;  // 0 when no item

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPaused() const = 0;
    // Playback speed; 0 is treated as pause by callers, not by the engine.
    virtual void setRate(double rate) = 0;
    virtual double rate() const = 0;
    // Exact seek of the current item.
    virtual void seek(double seconds) = 0;
    virtual double position() const = 0;   // NaN when unknown
    virtual double duration() const = 0;   // NaN when unknown
    // Whether the current item can seek (it has seekable ranges); live-like streams cannot.
    virtual bool isSeekable() const { return true; }

    // Asynchronous "is this address playable" check (probes the stream's format). done runs on
    // the main thread, dropped when context is gone.
    virtual void checkPlayable(const QUrl &url, const HttpHeaders &headers, QObject *context,
                               std::function<void(bool)> done) = 0;

Q_SIGNALS:
    void readyToPlay(MediaEngine::Ticket ticket);
    void durationChanged(MediaEngine::Ticket ticket, double seconds);
    // Reached the end (Eof) or failed (Error, with a message). A connection dropped well before
    // the known duration is reported as Error.
    void ended(MediaEngine::Ticket ticket, MediaEngine::EndReason reason, const QString &message);
    // Playback stalled waiting for data.
    void stalled(MediaEngine::Ticket ticket);
    void pausedChanged(MediaEngine::Ticket ticket, bool paused);
    void seekFinished(MediaEngine::Ticket ticket);
    // Playback of the item has started and position() holds its first value; once per item.
    void positionStarted(MediaEngine::Ticket ticket);
};
