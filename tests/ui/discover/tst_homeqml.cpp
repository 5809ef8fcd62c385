#include "hometesthooks.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DiscoverPlugin)

// Gives the QML tests the discover state over fake adapters, as the HomeHooks singleton.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_hooks = new HomeTestHooks(this);
        m_hooks->installInto(engine);
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "HomeHooks", m_hooks);
    }

private:
    HomeTestHooks *m_hooks = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(home, Setup)
#include "tst_homeqml.moc"
