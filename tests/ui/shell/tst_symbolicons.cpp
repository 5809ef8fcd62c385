#include "shellutils.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

// Every symbol name written in the QML of every ui area maps to an icon of its own, so no screen
// ships a blank or a stand-in icon.
class tst_SymbolIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolResolves()
    {
        const QString uiDir = QStringLiteral(TAVRIN_TEST_SOURCE_DIR "/../../../src/ui");
        const QString iconDir = uiDir + QStringLiteral("/shell/icons/");
        // `symbol: <expression>` lines (SymbolIcon, tab lists) and direct icon look-ups.
        static const QRegularExpression use(QStringLiteral("(?:\\bsymbol\\s*:|ShellUtils\\.icon(?:Name|Source)\\()([^\\n;}]*)"));
        static const QRegularExpression literal(QStringLiteral("\"([^\"]+)\""));
        QStringList missing;
        int seen = 0;
        QDirIterator it(uiDir, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = use.globalMatch(text); m.hasNext();) {
                const QString expression = m.next().captured(1);
                for (auto l = literal.globalMatch(expression); l.hasNext();) {
                    const QString symbol = l.next().captured(1);
                    ++seen;
                    const QString where = QFileInfo(path).fileName() + u": " + symbol;
                    if (ShellUtils::iconName(symbol).isEmpty())
                        missing << where + u" (no icon name)";
                    else if (!QFile::exists(iconDir + ShellUtils::iconSource(symbol).fileName()))
                        missing << where + u" (no SVG)";
                }
            }
        }
        QVERIFY2(seen > 10, "the scan found almost no symbols: the pattern is broken");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u"; ")));
    }

    // The play modes' raw values double as icon names.
    void playModeSymbolsResolve_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const char *s : {"arrow.right", "repeat", "repeat.1", "shuffle"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }

    void playModeSymbolsResolve()
    {
        QFETCH(QString, symbol);
        QVERIFY(!ShellUtils::iconName(symbol).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_SymbolIcons)
#include "tst_symbolicons.moc"
