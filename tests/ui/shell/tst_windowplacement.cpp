// Where the window opens: phone-shaped but inside the screen's free area the first time, then
// where the user left it, always back inside the free area.
#include "windowplacement.h"

#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using namespace std::chrono_literals;

// The arithmetic is tested on plain rectangles, so screens of any size can be tried; saving and
// restoring needs a real QWindow.
class tst_WindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placed_data()
    {
        QTest::addColumn<QRect>("stored");   // null: first start
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect laptop(0, 0, 1366, 740);   // a 768 px screen with a panel
        const QRect desktop(0, 30, 1920, 1050);
        // Centred across: (1366 - 430) / 2 = 468. The height is cut to 740 - 48 = 692, which
        // leaves 24 above and below.
        QTest::newRow("first start on a laptop") << QRect() << laptop << QRect(468, 24, 430, 692);
        // The full height of 932 fits here. The area starts at y = 30, so the top is 30 + (1050 -
        // 932) / 2 = 89.
        QTest::newRow("first start on a large screen") << QRect() << desktop << QRect(745, 89, 430, 932);
        QTest::newRow("first start on a 680 px screen") << QRect() << QRect(0, 0, 1280, 680) << QRect(425, 24, 430, 632);
        QTest::newRow("where it was left") << QRect(200, 150, 900, 700) << desktop << QRect(200, 150, 900, 700);
        // Cut to 692 and moved up from 40 to 24, so that 24 stay free at the bottom; x and width
        // fit and are kept.
        QTest::newRow("taller than the screen now") << QRect(10, 40, 500, 1000) << laptop << QRect(10, 24, 500, 692);
        // Pulled back to the nearest place that fits: x = 1366 - 600 = 766 and y = 740 - 24 - 600
        // = 116. The size is kept.
        QTest::newRow("on a screen that is gone") << QRect(2500, 300, 600, 600) << laptop << QRect(766, 116, 600, 600);
        QTest::newRow("smaller than usable") << QRect(50, 50, 100, 80) << laptop << QRect(50, 50, 360, 480);
    }
    void placed()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        // A null rectangle becomes an empty optional, which is how placed() is told of a first
        // start.
        const QRect r = WindowPlacement::placed(stored.isNull() ? std::nullopt : std::optional<QRect>(stored), available);
        QCOMPARE(r, expected);
        // On a screen too low for the minimum height, the minimum wins over fitting; that is what
        // the max() allows for.
        QVERIFY(r.height() + WindowPlacement::kFrameAllowance <= std::max(available.height(), WindowPlacement::kMinimumHeight + WindowPlacement::kFrameAllowance));
    }

    // A real window: placed inside its screen, then its new geometry is remembered once it
    // settles and used at the next start.
    void remembersTheGeometry()
    {
        MemorySettingsStore settings;
        ManualClock clock;
        QWindow window;
        WindowPlacement placement(&settings, &clock);
        placement.place(&window);
        const QRect available = window.screen()->availableGeometry();
        QVERIFY(window.height() + WindowPlacement::kFrameAllowance <= std::max(available.height(), WindowPlacement::kMinimumHeight + WindowPlacement::kFrameAllowance));
        QCOMPARE(window.minimumSize(), QSize(WindowPlacement::kMinimumWidth, WindowPlacement::kMinimumHeight));
        window.setGeometry(QRect(40, 60, 400, 580));
        // Nothing may be written yet, neither by place() nor by the resize, as saving waits for
        // the clock.
        QVERIFY(!settings.contains(QString(settingkeys::kWindowGeometry.name)));
        clock.advance(1000ms);
        const auto stored = settings.json(QString(settingkeys::kWindowGeometry.name));
        QVERIFY(stored);
        QCOMPARE(stored->toObject().value(u"width").toInt(), 400);
        QCOMPARE(stored->toObject().value(u"height").toInt(), 580);

        QWindow next;
        // A second placement on the same store plays the next start of the program.
        WindowPlacement again(&settings, &clock);
        again.place(&next);
        QCOMPARE(next.size(), QSize(400, 580));
    }
};

QTEST_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
