#pragma once

#include <QDBusContext>
#include <QObject>

// Receives song links from a second "tavrin" process over D-Bus ("org.tavrin.Tavrin",
// /org/tavrin/Tavrin, method OpenLink) so that one running app plays them. A link over the
// song-link limits is refused with a D-Bus error and never reaches the app.
class LinkReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tavrin.Tavrin")
public:
    using QObject::QObject;

    static inline const QString kService = QStringLiteral("org.tavrin.Tavrin");
    static inline const QString kPath = QStringLiteral("/org/tavrin/Tavrin");
    static inline const QString kLinkRefusedError = QStringLiteral("org.tavrin.Tavrin.Error.LinkRefused");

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
};
