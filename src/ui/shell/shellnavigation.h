#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Requests to open a screen that lives in another tab, from wherever the user is (the player's
// script capsule opens the script library). The window carries them out. Main thread.
class ShellNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ShellNavigation *shared();
    static ShellNavigation *create(QQmlEngine *, QJSEngine *);

    // Shows the script library ("自定义源管理") on the settings tab, over any full player.
    Q_INVOKABLE void openScriptLibrary() { Q_EMIT scriptLibraryRequested(); }

Q_SIGNALS:
    void scriptLibraryRequested();

private:
    using QObject::QObject;
};
