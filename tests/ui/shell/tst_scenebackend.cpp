/*
 * Checks when Qt Quick should fall back to its software renderer. The table feeds descriptions of
 * machines to prefersSoftware, and realWindow then applies the choice to the running machine and
 * asks a shown window which renderer it got. A GUI application is needed for the second part,
 * hence QTEST_MAIN.
 */
#include "scenebackend.h"

#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

class tst_SceneBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("dri");
        QTest::addColumn<bool>("renderNode");
        QTest::addColumn<bool>("nvidia");
        QTest::addColumn<bool>("software");
        QTest::newRow("desktop with a GPU") << "xcb" << false << true << true << false << false;
        QTest::newRow("Xvfb, VNC or a remote desktop") << "xcb" << false << false << true << false << true;
        // Direct rendering and a render node are both required; one without the other still means
        // software.
        QTest::newRow("virtual machine without a render node") << "xcb" << false << true << false << false << true;
        QTest::newRow("nothing at all") << "xcb" << false << false << false << false << true;
        // The NVIDIA flag is enough by itself, even with the two other signs absent.
        QTest::newRow("NVIDIA's own driver") << "xcb" << false << false << false << true << false;
        // A backend named by the user wins over the missing hardware.
        QTest::newRow("the user named a backend") << "xcb" << true << false << false << false << false;
        // On platforms other than xcb the same missing hardware does not lead to software.
        QTest::newRow("Wayland") << "wayland" << false << false << false << false << false;
        QTest::newRow("offscreen") << "offscreen" << false << false << false << false << false;
    }
    void choice()
    {
        QFETCH(QString, platform);
        QFETCH(bool, forced);
        QFETCH(bool, dri);
        QFETCH(bool, renderNode);
        QFETCH(bool, nvidia);
        QFETCH(bool, software);
        // Filled by position: four bools in a row would still compile if two of them were swapped.
        scenebackend::Machine machine{platform, forced, dri, renderNode, nvidia};
        QCOMPARE(scenebackend::prefersSoftware(machine), software);
    }

    // Under Xvfb (which offers no direct rendering) the real window is drawn by the software
    // renderer; elsewhere nothing is chosen.
    void realWindow()
    {
        const bool x = QGuiApplication::platformName() == u"xcb" && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND");
        // Must run before the window below is made, because Qt Quick settles its renderer with the
        // first window.
        QCOMPARE(scenebackend::chooseForThisMachine(), x && !QFileInfo::exists(QStringLiteral("/dev/nvidiactl")));
        QQuickWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(window.rendererInterface() != nullptr, 30000);
        if (x)
            QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    }
};

QTEST_MAIN(tst_SceneBackend)
#include "tst_scenebackend.moc"
