#pragma once

#include "platform/media/mediaengine.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <cmath>

// A media engine for unit tests: records every call and plays nothing. The test delivers the
// engine's events itself (readiness, end, seek completion), always outside the call that caused
// them, as the real engine does.
class FakeMediaEngine final : public MediaEngine {
    Q_OBJECT
public:
    struct Load {
        QUrl url;
        LoadOptions options;
        Ticket ticket = 0;
    };
    struct PlayableCheck {
        QUrl url;
        HttpHeaders headers;
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };

    using MediaEngine::MediaEngine;

    Ticket load(const QUrl &url, const LoadOptions &options) override;
    void stop() override;
    void expectItem() override { ++m_expectedItems; }
    bool hasItem() const override { return m_ticket != 0; }
    bool isReady() const override { return m_ticket != 0 && m_ready; }
    Ticket currentTicket() const override { return m_ticket; }
    void play() override;
    void pause() override;
    bool isPaused() const override { return m_paused; }
    void setRate(double rate) override;
    double rate() const override { return m_rate; }
    void seek(double seconds) override;
    double position() const override { return m_ticket ? m_position : NAN; }
    double duration() const override { return m_ticket ? m_duration : NAN; }
    bool isSeekable() const override { return m_seekable; }
    void checkPlayable(const QUrl &url, const HttpHeaders &headers, QObject *context,
                       std::function<void(bool)> done) override;

    // What was asked of the engine, in order: "load <url>", "stop", "play", "pause",
    // "rate <r>", "seek <s>".
    const QStringList &calls() const { return m_calls; }
    // How often it was told an item is on its way (not among the calls above).
    int expectedItems() const { return m_expectedItems; }
    void clearCalls() { m_calls.clear(); }
    const QList<Load> &loads() const { return m_loads; }
    Load lastLoad() const { return m_loads.isEmpty() ? Load{} : m_loads.last(); }
    QList<PlayableCheck> &playableChecks() { return m_checks; }

    // Item state the test sets.
    void setPosition(double seconds) { m_position = seconds; }
    void setItemDuration(double seconds) { m_duration = seconds; }
    void setSeekable(bool seekable) { m_seekable = seekable; }

    // Events (ticket 0: the current item).
    void deliverReady(Ticket ticket = 0);
    void deliverEnd(EndReason reason, Ticket ticket = 0, const QString &message = {});
    void deliverSeekFinished(Ticket ticket = 0);
    void deliverPositionStarted(Ticket ticket = 0);
    // Answers the oldest waiting playable check.
    void answerPlayableCheck(bool playable);

private:
    QStringList m_calls;
    int m_expectedItems = 0;
    QList<Load> m_loads;
    QList<PlayableCheck> m_checks;
    Ticket m_nextTicket = 0;
    Ticket m_ticket = 0;
    bool m_ready = false;
    bool m_paused = true;
    double m_rate = 1.0;
    double m_position = 0;
    double m_duration = NAN;
    bool m_seekable = true;
};
