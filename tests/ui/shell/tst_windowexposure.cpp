#include "windowexposure.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

// Whether anyone can see a window: shown and exposed, not hidden, not minimised, and (on X11)
// not fully covered by another window.
class tst_WindowExposure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unseenWhileHiddenOrMinimised_data();
    void unseenWhileHiddenOrMinimised();
    void unseenWhileCovered();
};

void tst_WindowExposure::unseenWhileHiddenOrMinimised_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::newRow("hidden") << false;
    QTest::newRow("minimised") << true;
}

void tst_WindowExposure::unseenWhileHiddenOrMinimised()
{
    QFETCH(bool, minimise);
    // Without a window manager nothing minimises a window on X11.
    if (minimise && QGuiApplication::platformName() == u"xcb")
        QSKIP("minimising needs a window manager");
    QWindow window;
    window.resize(200, 200);
    WindowExposure exposure;
    exposure.setWindow(&window);
    QVERIFY(!exposure.seen());
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(exposure.seen(), 30000);
    if (minimise)
        window.showMinimized();
    else
        window.hide();
    QTRY_VERIFY_WITH_TIMEOUT(!exposure.seen(), 30000);
    window.showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(exposure.seen(), 30000);
}

void tst_WindowExposure::unseenWhileCovered()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("covering is seen on X11 (this test runs again under Xvfb)");
    QWindow window;
    window.resize(200, 200);
    WindowExposure exposure;
    exposure.setWindow(&window);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(exposure.seen(), 30000);

    // Another client lays a window over the whole screen, as another application would.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(c));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t cover = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, cover);
    xcb_flush(c);
    QTRY_VERIFY_WITH_TIMEOUT(!exposure.seen(), 30000);
    QVERIFY(window.isExposed());   // Qt alone still counts it as exposed

    xcb_destroy_window(c, cover);
    xcb_flush(c);
    QTRY_VERIFY_WITH_TIMEOUT(exposure.seen(), 30000);
    xcb_disconnect(c);
}

QTEST_MAIN(tst_WindowExposure)
#include "tst_windowexposure.moc"
