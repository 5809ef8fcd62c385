// Importing a playlist file of 10 000 songs (gzip-compressed JSON, as exported) into records,
// beside Python's gzip.decompress + json.loads of the same bytes when python3 is installed. The
// two take turns each round; Python runs as one child process timing only its own work.
#include "core/library/dezeviruvevurizudir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {
QByteArray makeDocument(int count)
{
    static const char *sources[] = {"kw", "kg", "tx", "wy", "mg"};
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const QString source = QString::fromLatin1(sources[i % 5]);
        QJsonObject meta{{"songId", source == u"wy" ? QJsonValue(qint64(1800000000 + i)) : QJsonValue(QStringLiteral("00%1Xy").arg(i))},
                         {"albumName", QStringLiteral("专辑 %1 (Deluxe Edition)").arg(i % 300)},
                         {"picUrl", QStringLiteral("https://img.example.org/cover/%1/300x300.jpg").arg(i)},
                         {"albumId", qint64(500000 + i % 300)}};
        if (source == u"kg")
            meta.insert(u"hash", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('a')).toUpper());
        if (source == u"tx")
            meta.insert(u"strMediaMid", QStringLiteral("003m%1").arg(i));
        list.append(QJsonObject{{"id", QStringLiteral("%1_%2").arg(source).arg(i)},
                                {"name", QStringLiteral("歌曲名称 %1 - Live at \"Hall\"").arg(i)},
                                {"singer", QStringLiteral("歌手%1、Guest").arg(i % 700)},
                                {"source", source},
                                {"interval", QStringLiteral("%1:%2").arg(3 + i % 3).arg(i % 60, 2, 10, QLatin1Char('0'))},
                                {"meta", meta}});
    }
    const QJsonObject root{{"type", QStringLiteral("playListPart_v2")},
                           {"data", QJsonObject{{"id", QStringLiteral("userlist_1700000000000")},
                                                {"name", QStringLiteral("基准歌单")},
                                                {"list", list}}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const char kPython[] = R"(
import gzip, json, sys, time
data = open(sys.argv[1], 'rb').read()
for line in sys.stdin:
    t = time.perf_counter()
    json.loads(gzip.decompress(data))
    print((time.perf_counter() - t) * 1000, flush=True)
)";
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int songs = 10000;
    const QByteArray json = makeDocument(songs);
    const auto packed = DezeviRuvevuRizudir::compressGzip(json);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.lxmc"));
    QFile out(path);
    if (!packed || !out.open(QIODevice::WriteOnly) || out.write(*packed) != packed->size()) {
        std::fprintf(stderr, "could not write the fixture\n");
        return 1;
    }
    out.close();

    QProcess python;
    const QString pythonPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!pythonPath.isEmpty()) {
        python.start(pythonPath, {QStringLiteral("-c"), QString::fromLatin1(kPython), path});
        if (!python.waitForStarted())
            python.close();
    }
    auto runPython = [&python]() -> double {
        if (python.state() != QProcess::Running)
            return -1;
        python.write("run\n");
        while (!python.canReadLine()) {
            if (!python.waitForReadyRead(60000))
                return -1;
        }
        return python.readLine().trimmed().toDouble();
    };

    std::vector<double> ours;
    std::vector<double> theirs;
    qsizetype imported = 0;
    auto runOurs = [&] {
        QElapsedTimer timer;
        timer.start();
        const auto playlist = DezeviRuvevuRizudir::parseVoraduPlaylist(*packed, QDateTime::currentDateTimeUtc());
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        imported = playlist ? playlist->songs.size() : -1;
    };
    runOurs();   // warm-up round
    runPython();
    ours.clear();
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            runOurs();
            theirs.push_back(runPython());
        } else {
            theirs.push_back(runPython());
            runOurs();
        }
    }
    python.closeWriteChannel();
    python.waitForFinished(10000);

    const double a = median(ours);
    std::printf("playlist file: %d songs, %.1f MB JSON, %.1f MB compressed; %lld imported\n", songs,
                double(json.size()) / (1 << 20), double(packed->size()) / (1 << 20), qlonglong(imported));
    std::printf("import to records:               %.1f ms (median of %d)\n", a, runs);
    if (pythonPath.isEmpty() || theirs.empty() || median(theirs) <= 0) {
        std::printf("python3 gzip + json.loads:       not available\n");
        return 0;
    }
    const double b = median(theirs);
    std::printf("python3 gzip + json.loads:       %.1f ms (median of %d)\n", b, runs);
    std::printf("ratio: %.2f (goal <= 1.0)\n", a / b);
    return 0;
}
