#pragma once

#include "platform/error.h"

#include <QObject>
#include <QString>

// The audio session of a phone (category, activation, interruptions). A desktop has none of it:
// the sound server mixes every client and there is no system-wide interruption, so this does
// the least that is right on Linux: configuring and activating always succeed and
// interruptions are never reported by the system. Main thread.
class AudioSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Status configureForPlayback() { return {}; }
    Status activate() { return {}; }

Q_SIGNALS:
    // Kept for callers that handle interruptions; only tests send them here.
    void interruptionBegan();
    void interruptionEnded();
};

// Time to finish work "in the background". A desktop process keeps running when its window is
// hidden, so a task only hands out identifiers; ending one does nothing else. Main thread.
class BackgroundTasks {
public:
    using Id = quint64;
    static constexpr Id kInvalid = 0;
    Id begin(const QString &name) { Q_UNUSED(name); return ++m_next; }
    void end(Id id) { Q_UNUSED(id); }

private:
    Id m_next = 0;
};
