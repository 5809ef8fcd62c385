#pragma once

#include <QDBusContext>
#include <QObject>

#include <optional>

class Clock;

// Receives song links from a second "tavrin" process over D-Bus ("org.tavrin.Tavrin",
// /org/tavrin/Tavrin, method OpenLink) so that one running app plays them. A link over the
// song-link limits is refused with a D-Bus error and never reaches the app.
//
// Any program on the bus may call, as often as it likes, and only the newest link matters: a
// call only checks its link and puts it in the one waiting slot (replacing what waits there);
// the app gets the waiting link on a later turn of the clock, once per burst, and at most one
// link every kHandOverSpacing however the calls trickle in.
class LinkReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tavrin.Tavrin")
public:
    explicit LinkReceiver(Clock *clock = nullptr, QObject *parent = nullptr);
    ~LinkReceiver() override;

    static inline const QString kService = QStringLiteral("org.tavrin.Tavrin");
    static inline const QString kPath = QStringLiteral("/org/tavrin/Tavrin");
    static inline const QString kLinkRefusedError = QStringLiteral("org.tavrin.Tavrin.Error.LinkRefused");
    static constexpr qint64 kHandOverSpacingMs = 100;

    // Claims the name on the session bus; false when another instance holds it.
    bool claim(const QString &service = kService);
    // Hands link (possibly empty: only raise the window) to the instance that holds the name.
    // A link over the limit is not sent; error (when given) receives why it failed.
    static bool sendToRunningInstance(const QString &link, QString *error = nullptr,
                                      const QString &service = kService);

public Q_SLOTS:
    Q_SCRIPTABLE void OpenLink(const QString &link);

Q_SIGNALS:
    void linkReceived(const QString &link);

private:
    void deliverWaiting();

    Clock *m_clock;
    std::optional<QString> m_waiting;
    quint64 m_timer = 0;
    std::optional<qint64> m_lastHandOverMs;
};
