#include "playertesthooks.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_PlayerPlugin)

// Gives the QML tests a player built on fakes, reachable as the TestHooks singleton.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_hooks = new PlayerTestHooks(this);
        m_hooks->installInto(engine);
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "TestHooks", m_hooks);
    }

private:
    PlayerTestHooks *m_hooks = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(player, Setup)
#include "tst_playerqml.moc"
