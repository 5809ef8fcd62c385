#include "favoritestesthooks.h"
#include "ui/filedialogdriver.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrin_FavoritesPlugin)

// Gives the QML tests the real favourites store on a temporary folder, as the TestHooks singleton.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_hooks = new FavoritesTestHooks(this);
        m_hooks->installInto(engine);
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "TestHooks", m_hooks);
        qmlRegisterSingletonInstance("Tavrin.Test", 1, 0, "FileDialogs", new FileDialogDriver(this));
    }

private:
    FavoritesTestHooks *m_hooks = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(favorites, Setup)
#include "tst_favoritesqml.moc"
