#pragma once

#include <QObject>

// Receives song links from a second "tavrin" process over D-Bus ("org.tavrin.Tavrin",
// /org/tavrin/Tavrin, method OpenLink) so that one running app plays them.
class LinkReceiver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tavrin.Tavrin")
public:
    using QObject::QObject;

    static inline const QString kService = QStringLiteral("org.tavrin.Tavrin");
    static inline const QString kPath = QStringLiteral("/org/tavrin/Tavrin");

    // Claims the name on the session bus; false when another instance holds it.
    bool claim();
    // Hands link (possibly empty: only raise the window) to the instance that holds the name.
    static bool sendToRunningInstance(const QString &link);

public Q_SLOTS:
    Q_SCRIPTABLE void OpenLink(const QString &link);

Q_SIGNALS:
    void linkReceived(const QString &link);
};
