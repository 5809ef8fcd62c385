// The window's shortcuts: which keys act where. Space and the arrows never take a key from the
// control that uses it; the Ctrl shortcuts act everywhere.
#include "keyboardshortcuts.h"
#include "ui/finditem.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

// One window, loaded once, serves every row: initTestCase() builds it and attaches the shortcuts,
// then keys() runs per row of keys_data(). Each row focuses one item by name, sends one key click
// to the window and turns the signals that came out into a list of words. No row relies on the
// focus left by the row before, as each sets its own.
class tst_KeyboardShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            Window {
                width: 400; height: 400; visible: true
                Column {
                    TextField { objectName: "field" }
                    Button { objectName: "button"; text: "b" }
                    Slider { objectName: "slider" }
                    Item { objectName: "plain"; width: 10; height: 10; focus: true }
                    ListView {
                        width: 200; height: 30; orientation: ListView.Horizontal; model: 3
                        delegate: Button { objectName: "chip" + index; text: "c" }
                    }
                    ListView {
                        width: 200; height: 60; model: 2
                        delegate: Button { objectName: "row" + index; text: "r" }
                    }
                }
            })");
        // A QML error leaves no root object, so this check must come before first() is called on
        // the list.
        QCOMPARE(m_engine.rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().first());
        QVERIFY(m_window);
        // Showing a window is asynchronous, so the keys wait until it is on screen, for up to 20
        // seconds.
        QVERIFY(QTest::qWaitForWindowExposed(m_window, 20000));
        // Done before any row runs. Had a check above failed, Qt Test would skip the rows, so
        // keys() can use m_window without a null check.
        m_shortcuts.setWindow(m_window);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("focused");
        // Keys and modifiers travel as int, and the rows cast to match, because QFETCH needs the
        // exact column type. keys() casts them back for the click.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("signal");   // empty: none
        QTest::newRow("space on the page") << "plain" << int(Qt::Key_Space) << 0 << "play";
        QTest::newRow("left on the page") << "plain" << int(Qt::Key_Left) << 0 << "back";
        QTest::newRow("right on the page") << "plain" << int(Qt::Key_Right) << 0 << "forward";
        QTest::newRow("space in a text field") << "field" << int(Qt::Key_Space) << 0 << "";
        QTest::newRow("left in a text field") << "field" << int(Qt::Key_Left) << 0 << "";
        QTest::newRow("space on a button") << "button" << int(Qt::Key_Space) << 0 << "";
        QTest::newRow("right on a button") << "button" << int(Qt::Key_Right) << 0 << "forward";
        QTest::newRow("right on a slider") << "slider" << int(Qt::Key_Right) << 0 << "";
        QTest::newRow("ctrl+f in a text field") << "field" << int(Qt::Key_F) << int(Qt::ControlModifier) << "search";
        QTest::newRow("ctrl+l on a slider") << "slider" << int(Qt::Key_L) << int(Qt::ControlModifier) << "lyrics";
        QTest::newRow("ctrl+q on a button") << "button" << int(Qt::Key_Q) << int(Qt::ControlModifier) << "quit";
        // chip1 is the middle of three in a horizontal list, so Left has a neighbour to move to
        // and the list keeps the key. In the vertical list of the next row, Right moves nothing
        // and becomes a skip forward.
        QTest::newRow("left on a chip of a strip") << "chip1" << int(Qt::Key_Left) << 0 << "";
        QTest::newRow("right on a row of a list") << "row1" << int(Qt::Key_Right) << 0 << "forward";
        QTest::newRow("shift+space") << "plain" << int(Qt::Key_Space) << int(Qt::ShiftModifier) << "";
    }
    void keys()
    {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, signal);
        QQuickItem *item = findItem(m_window->contentItem(), focused);
        QVERIFY(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        // Focus may land on a child inside the control, so a descendant of the item counts as
        // well.
        QTRY_COMPARE(m_window->activeFocusItem() == item || item->isAncestorOf(m_window->activeFocusItem()), true);
        // The spies are created anew for each row and after the focus change, so they record only
        // what this key click causes.
        QSignalSpy play(&m_shortcuts, &KeyboardShortcuts::playPauseRequested);
        QSignalSpy skip(&m_shortcuts, &KeyboardShortcuts::skipRequested);
        QSignalSpy search(&m_shortcuts, &KeyboardShortcuts::searchRequested);
        QSignalSpy lyrics(&m_shortcuts, &KeyboardShortcuts::lyricsRequested);
        QSignalSpy quit(&m_shortcuts, &KeyboardShortcuts::quitRequested);
        QTest::keyClick(m_window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QStringList got;
        if (!play.isEmpty())
            got << "play";
        // The sign of the first argument gives the direction: -10 would read as back, 10 as
        // forward. Each emission adds a word, so a key that skipped twice would give two entries
        // and fail the comparison.
        for (const auto &args : skip)
            got << (args.at(0).toInt() < 0 ? "back" : "forward");
        if (!search.isEmpty())
            got << "search";
        if (!lyrics.isEmpty())
            got << "lyrics";
        if (!quit.isEmpty())
            got << "quit";
        // Comparing the full list also catches a second, unwanted signal. For an empty
        // expectation, such as shift+space, nothing at all may have been emitted.
        QCOMPARE(got, signal.isEmpty() ? QStringList() : QStringList{signal});
    }

private:
    QQmlApplicationEngine m_engine;
    // Borrowed: the engine owns the window as its root object. Members are destroyed in reverse
    // order, so m_shortcuts goes before the engine and its window.
    QQuickWindow *m_window = nullptr;
    KeyboardShortcuts m_shortcuts;
};

QTEST_MAIN(tst_KeyboardShortcuts)
#include "tst_keyboardshortcuts.moc"
