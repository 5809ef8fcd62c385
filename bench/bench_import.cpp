// A playlist file of 5 449 songs (gzip-compressed JSON, as exported): read into records and saved
// (the favourites file that then holds the imported list; the playlist file written back, an
// export, is timed on its own), beside
// Python's gzip.decompress + json.loads of the same bytes when python3 is installed. The two take
// turns each round; Python runs as one child process timing only its own work. Also timed: how
// soon a whole backup of many lists (not a playlist file) of the same size is refused.
#include "core/library/dezeviruvevurizudir.h"
#include "core/library/favoriterecords.h"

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
// Every field is computed from the index, so each run builds the same bytes and timings of
// different runs compare. Sources cycle through the five names, which gives an equal mix of the
// record shapes below.
QByteArray makeDocument(int count)
{
    static const char *sources[] = {"kw", "kg", "tx", "wy", "mg"};
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const QString source = QString::fromLatin1(sources[i % 5]);
        // Only "wy" songs carry a numeric songId: i = 3 gives the number 1800000003, while i = 0
        // ("kw") gives the string "000Xy". The reader therefore meets both JSON types.
        QJsonObject meta{{"songId", source == u"wy" ? QJsonValue(qint64(1800000000 + i)) : QJsonValue(QStringLiteral("00%1Xy").arg(i))},
                         {"albumName", QStringLiteral("专辑 %1 (Deluxe Edition)").arg(i % 300)},
                         {"picUrl", QStringLiteral("https://img.example.org/cover/%1/300x300.jpg").arg(i)},
                         {"albumId", qint64(500000 + i % 300)}};
        // Hexadecimal, padded on the left with 'a' to 32 characters: i = 11 becomes 31 times "A"
        // and then "B".
        if (source == u"kg")
            meta.insert(u"hash", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('a')).toUpper());
        if (source == u"tx")
            meta.insert(u"strMediaMid", QStringLiteral("003m%1").arg(i));
        // For i = 7 the source is "tx", the id "tx_7" and the interval "4:07". The quotes in the
        // name must be escaped in the JSON, so a reader has escapes to undo in each song.
        list.append(QJsonObject{{"id", QStringLiteral("%1_%2").arg(source).arg(i)},
                                {"name", QStringLiteral("歌曲名称 %1 - Live at \"Hall\"").arg(i)},
                                {"singer", QStringLiteral("歌手%1、Guest").arg(i % 700)},
                                {"source", source},
                                {"interval", QStringLiteral("%1:%2").arg(3 + i % 3).arg(i % 60, 2, 10, QLatin1Char('0'))},
                                {"meta", meta}});
    }
    const QJsonObject playlist{{"id", QStringLiteral("userlist_1700000000000")},
                               {"name", QStringLiteral("基准歌单")},
                               {"list", list}};
    return QJsonDocument(QJsonObject{{"type", QStringLiteral("playListPart_v2")}, {"data", playlist}})
        .toJson(QJsonDocument::Compact);
}

// A whole backup: the same songs in eight lists.
QByteArray makeBackup(const QByteArray &playlistFile)
{
    // Takes the plain JSON from makeDocument, not the compressed bytes.
    const QJsonObject one = QJsonDocument::fromJson(playlistFile).object().value(u"data").toObject();
    QJsonArray lists;
    const QJsonArray songs = one.value(u"list").toArray();
    for (int n = 0; n < 8; ++n) {
        QJsonArray part;
        // Deals the songs out in steps of eight, so each lands in exactly one list: of 5449, list
        // 0 gets 682 and the other seven get 681.
        for (qsizetype i = n; i < songs.size(); i += 8)
            part.append(songs.at(i));
        lists.append(QJsonObject{{"id", QStringLiteral("userlist_%1").arg(n)}, {"name", QStringLiteral("歌单 %1").arg(n)},
                                 {"list", part}});
    }
    // Differs from the playlist file in its type string and in "data", which is an array of lists
    // here and a single object there.
    return QJsonDocument(QJsonObject{{"type", QStringLiteral("playList_v2")}, {"data", lists}}).toJson(QJsonDocument::Compact);
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values (index 2 of 4), and no samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One line on stdin asks for one round, answered by one line of milliseconds. The file is read
// before the loop, so neither disk nor interpreter start is timed. The flush is needed because
// stdout is a pipe: a buffered answer would leave the parent waiting.
const char kPython[] = R"(
import gzip, json, sys, time
data = open(sys.argv[1], 'rb').read()
for line in sys.stdin:
    t = time.perf_counter()
    json.loads(gzip.decompress(data))
    print((time.perf_counter() - t) * 1000, flush=True)
)";
} // namespace

// Returns 1 only when the fixture cannot be written; a missed goal or an absent python3 still ends
// with 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int songs = 5449;
    const QByteArray json = makeDocument(songs);
    const auto packed = DezeviRuvevuRizudir::compressGzip(json);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.lxmc"));
    QFile out(path);
    if (!packed || !out.open(QIODevice::WriteOnly) || out.write(*packed) != packed->size()) {
        std::fprintf(stderr, "could not write the fixture\n");
        return 1;
    }
    // Closing flushes QFile's buffer; the Python child opens the file by its path and must find
    // all of it.
    out.close();

    QProcess python;
    const QString pythonPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!pythonPath.isEmpty()) {
        python.start(pythonPath, {QStringLiteral("-c"), QString::fromLatin1(kPython), path});
        if (!python.waitForStarted())
            python.close();
    }
    // Returns the child's own figure, or -1 when it is not running or gives no line within a
    // minute.
    auto runPython = [&python]() -> double {
        if (python.state() != QProcess::Running)
            return -1;
        python.write("run\n");
        // No event loop runs here, so waitForReadyRead also pushes the request out to the child.
        // The loop goes on until a full line is there, since an answer may come in pieces.
        while (!python.canReadLine()) {
            if (!python.waitForReadyRead(60000))
                return -1;
        }
        return python.readLine().trimmed().toDouble();
    };

    const auto backup = DezeviRuvevuRizudir::compressGzip(makeBackup(json));
    std::vector<double> ours, reader, store, writer, refusals;
    std::vector<double> theirs;
    qsizetype imported = 0;
    bool refused = true;
    // The three readings come from one running timer and are cumulative: read at 20 ms and kept at
    // 26 ms give reader 20, store 6 and ours 26. The export comes after "kept" and stays out of
    // "ours".
    auto runOurs = [&] {
        QElapsedTimer timer;
        timer.start();
        const auto playlist = DezeviRuvevuRizudir::parseVoraduPlaylist(*packed, QDateTime::currentDateTimeUtc());
        const qint64 read = timer.nsecsElapsed();
        const QByteArray stored = playlist ? favoritesfile::encodePlaylists({*playlist}) : QByteArray();
        const qint64 kept = timer.nsecsElapsed();
        // Both branches need the same type, hence the wrapped empty array for a failed read.
        const auto written = playlist ? DezeviRuvevuRizudir::createVoraduFile(*playlist) : Result<QByteArray>(QByteArray());
        const qint64 all = timer.nsecsElapsed();
        ours.push_back(double(kept) / 1e6);
        reader.push_back(double(read) / 1e6);
        store.push_back(double(kept - read) / 1e6);
        writer.push_back(double(all - kept) / 1e6);
        // Holds the last round's count; -1 means that reading, saving or exporting failed.
        imported = playlist && !stored.isEmpty() && written ? playlist->songs.size() : -1;
        timer.start();
        // One accepted backup turns this false for good, the warm-up round included, since the
        // flag is not reset after it.
        refused = refused && !DezeviRuvevuRizudir::parseVoraduPlaylist(*backup, QDateTime::currentDateTimeUtc());
        refusals.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    runOurs();   // warm-up round
    runPython();
    ours.clear();
    reader.clear();
    store.clear();
    writer.clear();
    refusals.clear();
    for (int i = 0; i < runs; ++i) {
        // Even rounds start with ours and odd ones with Python, so neither side always runs on the
        // caches the other left.
        if (i % 2 == 0) {
            runOurs();
            theirs.push_back(runPython());
        } else {
            theirs.push_back(runPython());
            runOurs();
        }
    }
    // End of input ends the child's loop over stdin, and it exits by itself.
    python.closeWriteChannel();
    python.waitForFinished(10000);

    const double a = median(ours);
    std::printf("playlist file: %d songs, %.1f MB JSON, %.1f MB compressed; %lld imported\n", songs,
                double(json.size()) / (1 << 20), double(packed->size()) / (1 << 20), qlonglong(imported));
    std::printf("import and save:                 %.1f ms (median of %d): reader %.1f, then the favourites file %.1f\n",
                a, runs, median(reader), median(store));
    std::printf("export (the playlist file written back, compressed): %.1f ms\n", median(writer));
    std::printf("a whole backup of the same songs in 8 lists (%.1f MB compressed): %s in %.1f ms\n",
                double(backup ? backup->size() : 0) / (1 << 20), refused ? "refused" : "NOT refused", median(refusals));
    // A child that never answered leaves only -1 values, so the median catches it too. Past this
    // point b is above zero and can be divided by.
    if (pythonPath.isEmpty() || theirs.empty() || median(theirs) <= 0) {
        std::printf("python3 gzip + json.loads:       not available\n");
        return 0;
    }
    const double b = median(theirs);
    std::printf("python3 gzip + json.loads:       %.1f ms (median of %d)\n", b, runs);
    std::printf("import and save against it: ratio %.2f (goal <= 1.0: %s); the reader alone %.2f; the backup's "
                "refusal %.2f\n", a / b, a / b <= 1.0 ? "met" : "NOT met", median(reader) / b, median(refusals) / b);
    std::printf("load average %s\n", qPrintable(QString::fromLatin1([] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }())));
    return 0;
}
