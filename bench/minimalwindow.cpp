// The floor for the start-up benchmark: the smallest Qt Quick window that shows what the app's
// first frame must show at least, one line of Chinese text, started the same way as the app (one
// QML window loaded by QQmlApplicationEngine).
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { visible: true; width: 430; height: 932; title: \"minimal\"; color: \"#202020\"\n"
                    "    Text { anchors.centerIn: parent; color: \"white\"; font.pixelSize: 15;"
                    " text: \"\u53d1\u73b0\u597d\u97f3\u4e50\" } }\n");
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
