// The floor for the start-up benchmark: the smallest Qt Quick window, started the same way as
// the app (one QML window with one item, loaded by QQmlApplicationEngine).
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { visible: true; width: 400; height: 700; title: \"minimal\"\n"
                    "    Rectangle { anchors.fill: parent; color: \"#202020\" } }\n");
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
