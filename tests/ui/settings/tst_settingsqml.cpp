/*
 * Runs the QML test cases after giving their engine the module path, the remote image provider and
 * the TestHooks singleton.
 */
#include "settingstesthooks.h"

#include "imageloader.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_ScriptsPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_SettingsPlugin)

// Gives the QML tests the settings screens on fakes, reachable as the TestHooks singleton.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Qt Quick Test calls this slot by name before it loads a test file, so the fake services are
    // in place before screens exist.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(ImageCache::shared()));
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "TestHooks", new SettingsTestHooks(this));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(settings, Setup)
#include "tst_settingsqml.moc"
