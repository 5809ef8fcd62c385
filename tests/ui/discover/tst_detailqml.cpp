/*
 * Runs the QML tests of the detail screens under Qt Quick Test, with the C++ hooks installed
 * before the tests use them.
 */
#include "detailtesthooks.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DiscoverPlugin)

// Gives the QML tests the detail screens' services, as the TestHooks singleton.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_hooks = new DetailTestHooks(this);
        m_hooks->installInto(engine);
        // Registers the same object that installed the services, so QML tests steer the very fakes
        // behind the screens.
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "TestHooks", m_hooks);
    }

private:
    DetailTestHooks *m_hooks = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(discoverdetails, Setup)
#include "tst_detailqml.moc"
