#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tavrin_ShellPlugin)

namespace {

// TAVRIN_EXIT_AFTER_START=1: quit as soon as the root window exists (0), or at once when QML
// failed (1). Lets a smoke test start the whole app without waiting on anything.
bool exitAfterStart()
{
    return qEnvironmentVariable("TAVRIN_EXIT_AFTER_START") == u"1";
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
    QCoreApplication::setApplicationName(QStringLiteral("tavrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrin"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    // Qt 6.4 has no default qrc:/qt/qml import path.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // exit() is queued: it does nothing before the event loop runs.
    auto quit = [&app](int code) {
        QMetaObject::invokeMethod(&app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [quit] { quit(1); });
    if (exitAfterStart()) {
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [quit](QObject *root, const QUrl &) {
            const auto *window = qobject_cast<QWindow *>(root);
            if (!window) {
                std::fputs("tavrin: QML did not create a root window\n", stderr);
                return quit(1);
            }
            std::printf("tavrin: started, window \"%s\"\n", qPrintable(window->title()));
            std::fflush(stdout);
            quit(0);
        });
    }
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tavrin/Shell/Main.qml")));
    return app.exec();
}
