/*
 * Runs the QML test cases with two helper objects registered as singletons of the module
 * Tavrin.Test.
 */
#include "scriptstesthooks.h"
#include "ui/filedialogdriver.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ScriptsPlugin)

// Gives the QML tests view models on fakes, reachable as the TestHooks singleton.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Qt Quick Test calls this before it loads a test file, so the imports resolve. Setup owns
    // both helpers as their parent.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "TestHooks", new ScriptsTestHooks(this));
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "FileDialogs", new FileDialogDriver(this));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(scripts, Setup)
#include "tst_scriptsqml.moc"
