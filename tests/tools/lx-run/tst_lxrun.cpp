/*
 * Starts the real lx-run program as a child process and checks its exit code and standard output.
 * One loopback server lives from initTestCase() to cleanupTestCase(), and run() hands its host map
 * to each child through the environment. The data functions build argument lists, with scripts()
 * supplying the --script options, and the test functions pass them to run(). Finished requests
 * must exit with 0 even when they report an error, while bad command lines must exit with 1 and
 * print nothing on stdout.
 */
#include "core/engine/loopbackserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

// Runs the lx-run binary against the loopback server.
class TestLxRun : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackServer> server;

    struct Run {
        // Stays -1 when the program did not start or finish in time. The tests expect 0 or 1, so
        // such a run fails at its first check.
        int exitCode = -1;
        QJsonObject line;
        QByteArray out;
    };
    Run run(const QStringList &args)
    {
        QProcess process;
        // Starts from the test's own environment, so the child keeps variables such as its library
        // paths and gains just this one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVRIN_HOST_MAP", server->hostMap());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LX_RUN_PATH), args);
        Run r;
        // The limit is in milliseconds, so one minute. The second wait lets the killed child end
        // before the QProcess is destroyed.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return r;
        }
        r.exitCode = process.exitCode();
        r.out = process.readAllStandardOutput();
        // Output that is not a JSON object gives an empty object here, not an error, so out is the
        // field to check for exact text.
        r.line = QJsonDocument::fromJson(r.out).object();
        return r;
    }
    static QStringList scripts(const QStringList &names)
    {
        QStringList args;
        // Each name becomes two arguments, so two names give four, in the same order, which is
        // also the load order. ENGINE_FIXTURES must be a string literal, because it is joined to
        // the slash at compile time.
        for (const QString &n : names)
            args << "--script" << QStringLiteral(ENGINE_FIXTURES "/") + n;
        return args;
    }

private Q_SLOTS:
    void initTestCase() { server = std::make_unique<LoopbackServer>(); }
    void cleanupTestCase() { server.reset(); }

    void requests_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("expected");
        const QStringList multi = scripts({"multi-source.js"});
        // The keys are expected in alphabetical order, as QJsonObject writes them. The songmid 1
        // and the quality 320k both come back in the file name 1-320k.mp3, which shows that the
        // two options reached the script.
        QTest::newRow("musicUrl") << multi + QStringList{"--action", "musicUrl", "--source", "kw", "--quality", "320k", "--info", R"({"songmid":"1"})"}
            << QByteArray("{\"ok\":true,\"value\":{\"handlerIndex\":0,\"scriptName\":\"Loopback Multi Source\",\"url\":\"http://cdn.loop.test/kw/1-320k.mp3\"}}");
        QTest::newRow("second script") << scripts({"ceru-plugin.js", "multi-source.js"}) + QStringList{"--action", "lyric", "--source", "kw", "--info", R"({"songmid":"3"})"}
            << QByteArray(R"({"ok":true,"value":"[00:01.00]歌词 3"})");
        QTest::newRow("every handler fails") << multi + QStringList{"--action", "musicUrl", "--source", "kw", "--info", R"({"songmid":"missing"})"}
            << QByteArray(R"({"code":-5,"domain":"JSEngine","message":"所有处理器执行均失败","ok":false})");
        // /dev/null opens and reads as empty text, so the tool accepts it as a script, yet it
        // registers no handler.
        QTest::newRow("no handler") << QStringList{"--script", "/dev/null", "--action", "search", "--source", "kw", "--keyword", "k"}
            << QByteArray(R"({"code":-1,"domain":"JSEngine","message":"未找到请求处理器","ok":false})");
    }
    void requests()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, expected);
        const Run r = run(args);
        QCOMPARE(r.exitCode, 0);
        // trimmed() drops the line break the tool adds; the rest must match byte for byte.
        QCOMPARE(r.out.trimmed(), expected);
    }

    void search()
    {
        const Run r = run(scripts({"multi-source.js"}) + QStringList{"--action", "search", "--source", "kw", "--keyword", "晴天", "--page", "2"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.line["ok"], QJsonValue(true));
        // Only three fields of the first song are compared, so other fields of the song's JSON may
        // change without breaking this test. With no songs, first() would have nothing to return.
        const QJsonObject song = r.line["value"].toArray().first().toObject();
        QCOMPARE(song["name"], QJsonValue("晴天"));
        QCOMPARE(song["customSourceId"], QJsonValue("kw"));
        QCOMPARE(song["duration"], QJsonValue(215));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no script") << QStringList{"--action", "lyric", "--source", "kw"};
        QTest::newRow("bad action") << scripts({"multi-source.js"}) + QStringList{"--action", "play", "--source", "kw"};
        QTest::newRow("no source") << scripts({"multi-source.js"}) + QStringList{"--action", "lyric"};
        // Valid JSON, but an array, so it passes the parser and is turned down by the object
        // check.
        QTest::newRow("bad info") << scripts({"multi-source.js"}) + QStringList{"--action", "lyric", "--source", "kw", "--info", "[1]"};
        QTest::newRow("missing file") << QStringList{"--script", "/nonexistent.js", "--action", "lyric", "--source", "kw"};
        QTest::newRow("search without keyword") << scripts({"multi-source.js"}) + QStringList{"--action", "search", "--source", "kw"};
        // No script is given either, but the parser rejects the option before that is looked at.
        QTest::newRow("unknown option") << QStringList{"--bogus"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLxRun)
#include "tst_lxrun.moc"
