#include "searchtesthooks.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SearchPlugin)

// Installs the fakes before the screens are built; reachable from QML as TestHooks.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_hooks = new SearchTestHooks(this);
        m_hooks->installInto(engine);
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "TestHooks", m_hooks);
    }

private:
    SearchTestHooks *m_hooks = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(search, Setup)
#include "tst_searchqml.moc"
