/*
 * Checks the plain functions behind the settings screens without building a view model or a
 * window. Each _data slot fills a table, and the slot of the same name runs once per row. The
 * tables cover which update alert is shown, which addresses may leave the app, and how numbers
 * become text. A last test checks the version the build supplies.
 */
#include "settingslogic.h"

#include <QtTest>

using settingslogic::UpdateAlert;
using Info = std::optional<UpdateChecker::UpdateInfo>;

// Lets the optional release be a column type, so that QFETCH can read it back.
Q_DECLARE_METATYPE(Info)

namespace {
// The default body has a heading mark, a run of CRLF line breaks and trailing spaces, so the
// "newer" row also checks the clean-up of the notes.
Info release(const QString &version, const QString &body = QStringLiteral("## 新功能\r\n\r\n\r\n\r\n更快  "))
{
    UpdateChecker::UpdateInfo info;
    info.version = version;
    info.tagName = u'v' + version;
    info.body = body;
    info.downloadUrl = QStringLiteral("https://example.com/tavrin.tar.gz");
    return info;
}
} // namespace

class tst_SettingsLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void updateAlert_data()
    {
        QTest::addColumn<Info>("info");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        // The buttons are listed primary first. A single entry means the alert has no secondary
        // button.
        const QStringList ok{QStringLiteral("确定")};
        const QStringList download{QStringLiteral("前往下载"), QStringLiteral("以后再说")};
        const QString failed = QStringLiteral("检查更新失败");
        const QString latest = QStringLiteral("当前已是最新版本");
        const QString none = QStringLiteral("目前没有可用的更新。");
        const QString err = QStringLiteral("获取更新失败");

        QTest::newRow("no info") << Info() << QString() << latest << none << ok;
        // An error decides the alert whatever release is known, which the two later error rows
        // repeat with an older and a newer release.
        QTest::newRow("no info, error") << Info() << err << failed << err << ok;
        QTest::newRow("older") << release("1.0.9") << QString() << latest << none << ok;
        QTest::newRow("older, error") << release("1.0.9") << err << failed << err << ok;
        // Compared with the running 1.2.0, a missing part counts as zero, so 1.2 is no update.
        QTest::newRow("equal with padding") << release("1.2") << QString() << latest << none << ok;
        // Parts are compared as numbers: 10 is above 2, although as text "1.10" would sort before
        // "1.2.0". The expected message has lost the "## " and the spaces, and its line breaks are
        // cut to one blank line.
        QTest::newRow("newer") << release("1.10") << QString()
                               << QStringLiteral("发现新版本 1.10") << QStringLiteral("新功能\n\n更快") << download;
        // The latest check failed: that is what the user learns, not an earlier find.
        QTest::newRow("newer, error") << release("1.10") << err << failed << err << ok;
    }
    void updateAlert()
    {
        QFETCH(Info, info);
        QFETCH(QString, error);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        const UpdateAlert alert = settingslogic::updateAlert(info, error, QStringLiteral("1.2.0"));
        QCOMPARE(alert.title, title);
        QCOMPARE(alert.message, message);
        // The secondary button joins the list only when it has text, so comparing lists also
        // catches a button that should not be there.
        QStringList shown{alert.primaryButton};
        if (!alert.secondaryButton.isEmpty())
            shown << alert.secondaryButton;
        QCOMPARE(shown, buttons);
    }

    void opener_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://t.me/tavrin_music" << true;
        // The scheme is accepted in either case, while plain http is refused.
        QTest::newRow("https upper-case scheme") << "HTTPS://example.com/a" << true;
        QTest::newRow("http") << "http://example.com/a" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("ftp") << "ftp://example.com/a" << false;
        QTest::newRow("custom scheme") << "tg://resolve?domain=x" << false;
        // The right scheme is not enough: an address with an empty host is refused.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/tmp/a" << false;
        QTest::newRow("empty") << "" << false;
    }
    void opener()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QList<QUrl> handed;
        QCOMPARE(settingslogic::openExternally([&handed](const QUrl &url) { handed << url; }, QUrl(address)), opened);
        // The return value and the hand-over must agree, so a refused address must not reach the
        // opener at all.
        QCOMPARE(handed.size(), opened ? 1 : 0);
    }

    void valueTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("offset");
        QTest::newRow("whole") << 15.0 << QStringLiteral("15秒") << "15";
        // The fraction is dropped, not rounded: 8.9 gives 8, and -99.7 gives -99 rather than -100.
        QTest::newRow("truncated") << 8.9 << QStringLiteral("8秒") << "8";
        QTest::newRow("negative truncates toward zero") << -99.7 << QStringLiteral("-99秒") << "-99";
        QTest::newRow("ends") << -100.0 << QStringLiteral("-100秒") << "-100";
        // Values beyond an int are held at plus or minus 1,000,000,000, and NaN becomes 0;
        // converting such doubles to int directly would be undefined behaviour.
        QTest::newRow("huge") << 1e300 << QStringLiteral("1000000000秒") << "1000000000";
        QTest::newRow("nan") << qQNaN() << QStringLiteral("0秒") << "0";
        QTest::newRow("-inf") << -qInf() << QStringLiteral("-1000000000秒") << "-1000000000";
    }
    void valueTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, seconds);
        QFETCH(QString, offset);
        QCOMPARE(settingslogic::skipIntervalText(value), seconds);
        QCOMPARE(settingslogic::offsetText(value), offset);
    }

    void versionFromTheBuild()
    {
        const QString version = settingslogic::appVersion();
        QVERIFY(!version.isEmpty());
        // Rules out a placeholder that would still pass the three-number pattern below.
        QVERIFY(version != u"0.0.0");
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch());
    }
};

// Runs on a QCoreApplication, so these functions have to work without a display.
QTEST_GUILESS_MAIN(tst_SettingsLogic)
#include "tst_settingslogic.moc"
