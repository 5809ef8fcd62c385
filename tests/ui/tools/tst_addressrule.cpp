// A script's answer becomes the same address, or none, on every road that opens one: the
// player, the downloads and the source health centre.
#include "core/library/downloadmanager.h"
#include "core/library/downloadrules.h"
#include "core/player/playerfixture.h"
#include "core/player/sourceresolver.h"
#include "fakes/fakeurlsession.h"
#include "healthfakes.h"
#include "ui/tools/sourcehealthcenterviewmodel.h"

#include <QtTest>

namespace {

// Passes the rule unchanged, so it serves both as an answer and as the expected address.
const QString kCdn = QStringLiteral("https://cdn.example.org/a.mp3");

// "<data>" in a row stands for the data folder of the run.
QString withFolders(QString text, const FileLocations &files)
{
    // Encoded in full, because the test compares with addresses written by
    // toString(QUrl::FullyEncoded); a folder with a space would otherwise differ.
    return text.replace(QStringLiteral("<data>"), QUrl::fromLocalFile(files.dataDir).toString(QUrl::FullyEncoded));
}

} // namespace

// One test body runs once for each row, with a new fixture, so the roads are compared on the same
// answer and no row sees the state of another.
class tst_AddressRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneRuleOnEveryRoad_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("address");   // empty: refused
        QTest::newRow("plain") << kCdn << kCdn;
        QTest::newRow("spaces around") << "  " + kCdn + "  " << kCdn;
        QTest::newRow("trailing newline") << kCdn + "\r\n" << kCdn;
        // Each "$" in the query stands where "=" belongs: "x$1&y$2" opens as "x=1&y=2".
        QTest::newRow("dollar query") << "https://cdn.example.org/a.mp3?x$1&y$2" << "https://cdn.example.org/a.mp3?x=1&y=2";
        // Two changes in one row: the white space goes and, for this host, https becomes http.
        QTest::newRow("kuwo cdn to http") << " https://er.sycdn.kuwo.cn/a.mp3\n" << "http://er.sycdn.kuwo.cn/a.mp3";
        QTest::newRow("ftp") << "ftp://cdn.example.org/a.mp3" << "";
        QTest::newRow("data") << "data:audio/mpeg;base64,SUQz" << "";
        QTest::newRow("no scheme") << "cdn.example.org/a.mp3" << "";
        QTest::newRow("http without host") << "http:///a.mp3" << "";
        QTest::newRow("blank") << " \n " << "";
        // Splits the roads: the player opens a file in the data folder, while the download and the
        // probe take web addresses only.
        QTest::newRow("file in our folder") << "<data>/Downloads/a.mp3" << "<data>/Downloads/a.mp3";
        QTest::newRow("file in our folder, newline") << "<data>/Downloads/a.mp3\n" << "<data>/Downloads/a.mp3";
        QTest::newRow("file elsewhere") << "file:///etc/passwd" << "";
        // Starts with the data folder as text but leads out of it, so comparing the beginning of
        // the path is not enough.
        QTest::newRow("file climbing out") << "<data>/../../etc/passwd" << "";
        // 24 characters of host, 65536 of path and 4 of extension, 65564 in all, must come through
        // without being cut or refused.
        const QString longPath = QStringLiteral("https://cdn.example.org/") + QString(64 * 1024, u'a') + ".mp3";
        QTest::newRow("64 K characters") << longPath << longPath;
    }

    void oneRuleOnEveryRoad()
    {
        QFETCH(QString, answer);
        QFETCH(QString, address);
        PlayerFixture f;
        // The placeholder can be filled in only now, as the data folder comes from the fixture of
        // this row.
        answer = withFolders(answer, f.files);
        address = withFolders(address, f.files);
        // True for http and https alike, false for a file address and for the empty text of a
        // refused answer.
        const bool http = address.startsWith(u"http");

        // The rule itself, as each road reaches it.
        const auto rule = SourceResolver::playableAddress(answer, f.files);
        // A refusal gives no value, which is compared as the empty address of the row.
        QCOMPARE(rule ? rule->toString(QUrl::FullyEncoded) : QString(), address);
        const auto download = downloadrules::cleanAudioURL(answer, f.files);
        QCOMPARE(download ? download->toString(QUrl::FullyEncoded) : QString(), address);

        // The player.
        f.scripts.resolveOnly(QStringLiteral("myscript"), answer);
        f.build();
        const Track track(makeSong(QStringLiteral("晴天"), QStringLiteral("周杰伦"), MusicSource::kuwo, QStringLiteral("s1"),
                                   QStringLiteral("myscript")));
        f.player->play(track);
        // Ends on a load or on a message, so a refused answer does not have to run into the
        // timeout; the check below then tells which of the two was right.
        QTRY_VERIFY_WITH_TIMEOUT(!f.media.loads().isEmpty() || !f.toasts.isEmpty(), 30000);
        if (address.isEmpty())
            QVERIFY(f.media.loads().isEmpty());
        else
            QCOMPARE(f.media.lastLoad().url.toString(QUrl::FullyEncoded), address);

        // The downloads: only web addresses are fetched, from the address the player opens.
        FakeUrlSession session;
        // Only the recorded request is looked at, so the download does not need to finish.
        session.setAutoRespond(false);
        DownloadManager::Dependencies deps;
        deps.settings = &f.settings;
        deps.session = &session;
        deps.locations = f.files;
        deps.clock = &f.clock;
        deps.scripts = &f.scripts;
        deps.quality = f.quality.get();
        DownloadManager downloads(deps);
        QStringList downloadToasts;
        connect(&downloads, &DownloadManager::toastRequested, this, [&](const QString &t) { downloadToasts << t; });
        downloads.downloadSong(track);
        if (http) {
            QTRY_VERIFY_WITH_TIMEOUT(!session.requests().isEmpty(), 30000);
            QCOMPARE(session.requests().last().request.url.toString(QUrl::FullyEncoded), address);
        } else {
            // Covers refused answers and local files: the file that the player has just loaded is
            // still no address to download from.
            QTRY_VERIFY_WITH_TIMEOUT(downloadToasts.contains(QStringLiteral("下载失败: 无效的音频地址")), 30000);
            QVERIFY(session.requests().isEmpty());
        }

        // The health centre: playable exactly when the player opens it, probed at that address.
        FakeHealthEngine engine;
        engine.sources = {QVariantMap{{"id", "alpha"}, {"name", "Alpha"}}};
        engine.searches.insert(QStringLiteral("alpha"), Answer<QList<Song>>::of(songsNamed(1, QStringLiteral("S"))));
        // Keyed by source and quality. Other qualities have no entry and fail, so a good result
        // can only come from this answer.
        engine.urls.insert(QStringLiteral("alpha|128k"), Answer<QString>::of(answer));
        FakeUrlSession probes;
        // A partial answer with audio type and 2048 bytes, enough for the probe to pass; a failing
        // row therefore fails because of its address.
        probes.route(QStringLiteral("http"), FakeUrlSession::Canned{206, QByteArray(2048, '\x11'), {{"Content-Type", "audio/mpeg"}}});
        SourceHealthCenterViewModel::Dependencies health;
        health.engine = &engine;
        health.session = &probes;
        health.clock = &f.clock;
        health.files = f.files;
        SourceHealthCenterViewModel vm(health);
        vm.runCheck();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isTesting(), 30000);
        QCOMPARE(vm.items().size(), 1);
        // Three cases: a web address resolves and downloads with one probe, a local file resolves
        // but is not probed, and a refused answer does neither.
        QCOMPARE(vm.items().first().resolveOK, !address.isEmpty());
        QCOMPARE(vm.items().first().downloadOK, http);
        QCOMPARE(probes.requests().size(), http ? 1 : 0);
        if (http)
            QCOMPARE(probes.requests().first().request.url.toString(QUrl::FullyEncoded), address);
    }
};

QTEST_MAIN(tst_AddressRule)
#include "tst_addressrule.moc"
