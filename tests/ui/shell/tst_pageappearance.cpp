/*
 * Replays short scripts of shell events against PageAppearance and checks which page it reports
 * after each step. A row holds the steps and a parallel list of expected page names. The test
 * turns a step into a call of setTop, setTabCurrent or setCovered and notes what the appeared
 * signal delivers meanwhile. Taken together, the rows expect a page to appear when it is on top,
 * its tab is current and no cover lies over it.
 */
#include "pageappearance.h"

#include <QtTest>

// The one "appears" rule of the shell, step by step.
class tst_PageAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data()
    {
        // Steps: "push" and "pop" change the top page (p1 is the root, p2 a pushed detail),
        // "tab" / "away" make the tab current or not, "cover" / "uncover" the full-screen player.
        QTest::addColumn<QStringList>("steps");
        // Needs one entry per step, because the test records exactly one for each.
        QTest::addColumn<QStringList>("appeared");   // the page that appeared after each step, or "-"
        QTest::newRow("root of the current tab") << QStringList{u"tab"_qs, u"root"_qs} << QStringList{u"-"_qs, u"p1"_qs};
        QTest::newRow("root of another tab") << QStringList{u"root"_qs} << QStringList{u"-"_qs};
        QTest::newRow("tab becomes current again")
            << QStringList{u"root"_qs, u"tab"_qs, u"away"_qs, u"tab"_qs}
            << QStringList{u"-"_qs, u"p1"_qs, u"-"_qs, u"p1"_qs};
        QTest::newRow("push and pop while current")
            << QStringList{u"tab"_qs, u"root"_qs, u"push"_qs, u"pop"_qs}
            << QStringList{u"-"_qs, u"p1"_qs, u"p2"_qs, u"p1"_qs};
        // p1 is never reported here: by the time the tab becomes current, p2 is already on top.
        QTest::newRow("pushed on a tab in the background")
            << QStringList{u"root"_qs, u"push"_qs, u"tab"_qs} << QStringList{u"-"_qs, u"-"_qs, u"p2"_qs};
        QTest::newRow("full-screen cover closes")
            << QStringList{u"tab"_qs, u"root"_qs, u"cover"_qs, u"uncover"_qs}
            << QStringList{u"-"_qs, u"p1"_qs, u"-"_qs, u"p1"_qs};
        QTest::newRow("cover closes over another tab")
            << QStringList{u"root"_qs, u"cover"_qs, u"uncover"_qs} << QStringList{u"-"_qs, u"-"_qs, u"-"_qs};
        // Becoming current under the cover reports nothing yet; p1 follows when the cover goes.
        QTest::newRow("tab switch under the cover")
            << QStringList{u"root"_qs, u"cover"_qs, u"tab"_qs, u"uncover"_qs}
            << QStringList{u"-"_qs, u"-"_qs, u"-"_qs, u"p1"_qs};
    }

    void rule()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, appeared);
        // Declared before the rule, so the pages outlive it.
        QObject p1, p2;
        p1.setObjectName(u"p1"_qs);
        p2.setObjectName(u"p2"_qs);
        PageAppearance rule;
        QStringList seen;
        // Overwrites the placeholder of the running step, so the signal must arrive during the
        // setter call. Of two signals in one step, the later would remain.
        connect(&rule, &PageAppearance::appeared, this, [&](QObject *page) { seen.last() = page->objectName(); });
        for (const QString &step : std::as_const(steps)) {
            seen << u"-"_qs;
            // Root and pop look the same to the rule, which is told just the new top page.
            if (step == u"root" || step == u"pop")
                rule.setTop(&p1);
            else if (step == u"push")
                rule.setTop(&p2);
            else if (step == u"tab" || step == u"away")
                rule.setTabCurrent(step == u"tab");
            else
                rule.setCovered(step == u"cover");
        }
        QCOMPARE(seen, appeared);
    }
};

QTEST_GUILESS_MAIN(tst_PageAppearance)
#include "tst_pageappearance.moc"
