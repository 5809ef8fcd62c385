/*
 * Runs the shell's Qt Quick tests with the app's QML modules linked in, and gives the engine a
 * hooks object before test QML is loaded.
 */
#include "shelltesthooks.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

// Statically linked plugins need these references, or the linker may drop them and their QML
// imports fail.
Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_PlayerPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_FavoritesPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_DiscoverPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ToolsPlugin)

// Gives the QML tests a player built on fakes, reachable as the TestHooks singleton.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_hooks = new ShellTestHooks(this);
        m_hooks->installInto(engine);
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "TestHooks", m_hooks);
    }

private:
    ShellTestHooks *m_hooks = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(shell, Setup)
#include "tst_shellqml.moc"
