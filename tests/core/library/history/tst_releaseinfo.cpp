/*
 * Checks how release text becomes what a user sees or what is compared: versions taken from tags
 * and put in order, notes cleaned, dates formatted. Most tests call a static function or fill in
 * an UpdateInfo by hand, so no check runs. Only the test for a newer version goes through
 * checkForUpdates(), with a fake session giving a canned answer. The last test gives the same text
 * helpers very long input, where a slow search would show as a time-out.
 */
#include "core/library/releasetext.h"
#include "core/library/updatechecker.h"

#include "fakes/fakeurlsession.h"
#include "platform/defaults/settingkeys.h"
#include "platform/defaults/settingsstore.h"
#include "platform/dispatch/clock.h"

#include <QtTest>

class tst_ReleaseInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extractVersion_data();
    void extractVersion();
    void compareVersions_data();
    void compareVersions();
    void newVersionAvailable_data();
    void newVersionAvailable();
    void cleanBody_data();
    void cleanBody();
    void formattedDate_data();
    void formattedDate();
    void hostileTextStaysLinear_data();
    void hostileTextStaysLinear();
};

void tst_ReleaseInfo::extractVersion_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("version");
    QTest::newRow("v prefix") << "v2.3.1" << "2.3.1";
    QTest::newRow("single number") << "release-10" << "10";
    QTest::newRow("pre-release") << "1.2.3-rc.4" << "1.2.3";
    // With no digit to start from, the whole tag comes back unchanged.
    QTest::newRow("no digit") << "beta" << "beta";
    // The last dot has no digit after it, so it isn't part of the version.
    QTest::newRow("dot without digits after") << "v1.2." << "1.2";
}

void tst_ReleaseInfo::extractVersion()
{
    QFETCH(QString, tag);
    QFETCH(QString, version);
    QCOMPARE(UpdateChecker::extractVersion(tag), version);
}

void tst_ReleaseInfo::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    // Missing parts count as 0, so 1.2 is compared as 1.2.0.
    QTest::newRow("padded equal") << "1.2" << "1.2.0" << 0;
    QTest::newRow("numeric not text") << "1.10" << "1.9" << 1;
    QTest::newRow("major") << "2.0" << "10.0" << -1;
    QTest::newRow("non-number part is 0") << "1.2.x" << "1.2.0" << 0;
    QTest::newRow("empty against 1") << "" << "1" << -1;
    // The empty part between the dots is skipped. Read as 0 it would make 1.0.2, which is lower
    // than 1.2, and the result would be -1.
    QTest::newRow("doubled dot") << "1..2" << "1.2" << 0;
    QTest::newRow("both empty") << "" << "" << 0;
    QTest::newRow("signed parts") << "+1.-1" << "1.0" << -1;
    // Twenty nines don't fit in 64 bits, and a part that can't be held counts as 0.
    QTest::newRow("out of range is 0") << "99999999999999999999" << "0" << 0;
}

void tst_ReleaseInfo::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(UpdateChecker::compareVersions(a, b), result);
    // Swapping the arguments must flip the sign, so each row also checks the opposite direction.
    QCOMPARE(UpdateChecker::compareVersions(b, a), -result);
}

void tst_ReleaseInfo::newVersionAvailable_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("released");   // empty: no successful check
    QTest::addColumn<bool>("newer");
    // Without a record of a release nothing is newer, even for the lowest current version; the row
    // with 0.0.1 below shows that 0.0.0 does get an update once there is a record.
    QTest::newRow("no record") << "0.0.0" << QString() << false;
    QTest::newRow("same, padded") << "1.2.0" << "1.2" << false;
    QTest::newRow("newer") << "1.2" << "1.3" << true;
    QTest::newRow("older") << "2.0" << "1.9.9" << false;
    QTest::newRow("zero current") << "0.0.0" << "0.0.1" << true;
}

void tst_ReleaseInfo::newVersionAvailable()
{
    QFETCH(QString, current);
    QFETCH(QString, released);
    QFETCH(bool, newer);
    MemorySettingsStore settings;
    // Owner and repository have to be set first, since an unconfigured checker ends with an error
    // and no record.
    settings.setString(QString(settingkeys::kUpdateOwner.name), QStringLiteral("tavrin-player"));
    settings.setString(QString(settingkeys::kUpdateRepository.name), QStringLiteral("tavrin"));
    FakeUrlSession session;
    ManualClock clock;
    FakeUrlSession::Canned answer;
    // The tag carries a v, which must be gone from the version compared below. In the row without
    // a release the tag would be a bare v, but that row starts no check.
    answer.body = QJsonDocument(QJsonObject{{"tag_name", QString(u'v' + released)}, {"published_at", "2024-03-09T10:00:00Z"}})
                      .toJson();
    session.route(QStringLiteral("https://api.github.com/"), answer);
    UpdateChecker checker(&settings, &session, &clock);
    if (!released.isEmpty()) {
        checker.checkForUpdates();
        // The result arrives through the event loop, which this macro keeps running until loading
        // ends.
        QTRY_VERIFY(!checker.isLoading());
        QCOMPARE(checker.updateInfo()->version, released);
    }
    QCOMPARE(checker.isNewVersionAvailable(current), newer);
}

void tst_ReleaseInfo::cleanBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("clean");
    QTest::newRow("only the first heading mark") << "## 新功能\n- 一\n- 二" << "新功能\n- 一\n- 二";
    QTest::newRow("leading bullet") << "  - first\n- second" << "first\n- second";
    QTest::newRow("link") << "see [the notes](https://x.test/a) now" << "see the notes now";
    // The address starts on one line and its bracket closes on the next, so this isn't taken as a
    // link.
    QTest::newRow("link needs its target on the line") << "[a](b\n)" << "[a](b\n)";
    // The block goes, but the line breaks before and after it stay, which leaves one blank line.
    QTest::newRow("fenced block") << "a\n```\ncode\n```\nb" << "a\n\nb";
    // Nothing closes the fence, so two of the three backticks are taken as a pair of inline code
    // marks and one remains.
    QTest::newRow("unclosed fence is inline code") << "a ``` b" << "a ` b";
    QTest::newRow("inline code") << "run `make` and `ninja`" << "run make and ninja";
    QTest::newRow("backticks across lines stay") << "a `b\nc` d" << "a `b\nc` d";
    QTest::newRow("CR LF and blank runs") << "a\r\n\r\n\r\n\r\nb\n\n\n\nc" << "a\n\nb\n\nc";
    QTest::newRow("white space only") << " \n\t " << "";
}

void tst_ReleaseInfo::cleanBody()
{
    QFETCH(QString, body);
    QFETCH(QString, clean);
    // Fields are filled by position: version, tag, published date, notes, download address. The
    // first four are all strings, so swapping two would still compile.
    UpdateChecker::UpdateInfo info{QStringLiteral("1"), QStringLiteral("v1"), QString(), body, std::nullopt};
    QCOMPARE(info.cleanBody(), clean);
}

void tst_ReleaseInfo::formattedDate_data()
{
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("formatted");
    // Local time is UTC+8 here: 20:00 UTC is the next day.
    QTest::newRow("UTC") << "2024-03-09T10:00:00Z" << "2024年3月9日";
    QTest::newRow("crosses local midnight") << "2024-03-09T20:00:00Z" << "2024年3月10日";
    // 23:30 at two hours behind UTC is 01:30 UTC on the 10th, which is 09:30 on the same day in
    // UTC+8.
    QTest::newRow("offset") << "2024-03-09T23:30:00-02:00" << "2024年3月10日";
    // Text without a time of day, or with a fraction of a second as in the next row, is handed
    // back as it came.
    QTest::newRow("date only unchanged") << "2024-03-09" << "2024-03-09";
    QTest::newRow("fraction unchanged") << "2024-03-09T10:00:00.5Z" << "2024-03-09T10:00:00.5Z";
}

void tst_ReleaseInfo::formattedDate()
{
    QFETCH(QString, published);
    QFETCH(QString, formatted);
    UpdateChecker::UpdateInfo info{QStringLiteral("1"), QStringLiteral("v1"), published, QString(), std::nullopt};
    QCOMPARE(info.formattedDate(), formatted);
}

void tst_ReleaseInfo::hostileTextStaysLinear_data()
{
    // Inputs on which a backtracking search would scan to the end from every start: with
    // hundreds of thousands of characters that would not finish within the test's time limit.
    constexpr int n = 400000;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    QTest::newRow("brackets without targets") << QString(n, u'[') + QStringLiteral("](x") << QString(n, u'[') + QStringLiteral("](x");
    // The piece has 4 characters, so n / 4 repeats give 400000 again. Each label is followed by an
    // opening bracket, but no closing one ever comes, so the text must stay unchanged.
    QTest::newRow("link labels without targets") << QStringLiteral("[a](").repeated(n / 4) << QStringLiteral("[a](").repeated(n / 4);
}

void tst_ReleaseInfo::hostileTextStaysLinear()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    UpdateChecker::UpdateInfo info{QStringLiteral("1"), QStringLiteral("v1"), QString(), text, std::nullopt};
    QCOMPARE(info.cleanBody(), clean);
    // No > appears anywhere, so there is no tag to remove.
    const QString unclosed = QStringLiteral("<a").repeated(200000);
    QCOMPARE(releasetext::stripTags(unclosed), unclosed);
    // <<b> goes as one piece, from the first < to the next >. The empty <> isn't a tag and stays.
    QCOMPARE(releasetext::stripTags(QStringLiteral("<<b>x<>y<i>")), QStringLiteral("x<>y"));
    const QString digits = QString(400000, u'7');
    // The 1 asks for at least one dot. The long run of sevens has none, so it is passed over as a
    // whole and 1.2 is found after it.
    QCOMPARE(releasetext::firstDottedNumber(digits + QStringLiteral(" 1.2"), 1), std::optional<QString>(QStringLiteral("1.2")));
}

QTEST_GUILESS_MAIN(tst_ReleaseInfo)
#include "tst_releaseinfo.moc"
