#pragma once

#include "platform/media/mediaengine.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <utility>

// MediaEngine over libmpv, audio only. Owns one mpv handle (made by prepare() or at the first item); lives on the main thread and only
// ever talks to mpv through asynchronous calls, draining its events from the wakeup callback.
// Everything mpv could pick up from the user (config files, scripts, ytdl) is switched off, TLS
// is verified against the system CA file, and the audio output comes from TAVRIN_AO.
class MpvPlayer final : public MediaEngine {
    Q_OBJECT
public:
    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    void prepare() override;
    void expectItem() override;
    Ticket load(const QUrl &url, const LoadOptions &options) override;
    void stop() override;
    bool hasItem() const override;
    bool isReady() const override;
    Ticket currentTicket() const override;

    void play() override;
    void pause() override;
    bool isPaused() const override;
    void setRate(double rate) override;
    double rate() const override;
    void seek(double seconds) override;
    double position() const override;
    double duration() const override;
    bool isSeekable() const override;

    void checkPlayable(const QUrl &url, const HttpHeaders &headers, QObject *context,
                       std::function<void(bool)> done) override;

    // The options every handle is made with, each with a value.
    static QList<std::pair<const char *, QByteArray>> handleOptions();

    // Requests and commands sent to mpv for items so far: a start should send only what it needs.
    quint64 requestsSent() const;
    // prepare()'s warm-up is under way.
    bool isWarmingUp() const;

    // A normal end this far or more before the known duration is a dropped connection.
    static constexpr double kEarlyEndMarginSeconds = 2.0;

Q_SIGNALS:
    // prepare() made the handle and starts its silent warm-up.
    void warmUpStarted();
    // prepare() made the handle and ran its silent warm-up (played: the clip was played to its
    // end at least once).
    void warmedUp(bool played);
    // The warm-up moved on: a clip played to its end (odd steps) or, stopped, gave way to the
    // next (even steps); tests use it to come in at each point.
    void warmUpStepped(int step);

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool ensureHandle();
    void warmHandle();
    void sendWarmLoad();
    void advanceWarmUp(bool idle);
    void finishWarmUp();
    void stopWarmFile();
    void sendLoadfile(uint64_t replyTag, const QByteArray &target, const QByteArray &perFile);
    void drainEvents();
    void reportEnd();
    void markReady();
    void announcePosition();
    void sendPause(bool paused);
};
