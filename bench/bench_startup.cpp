// Start to first frame: the app beside the smallest Qt Quick window (minimalwindow), started
// alternately the same way (offscreen, fresh empty data folders). The first frame is the scene
// graph render loop's first "Frame rendered" log line; its boot-clock time stamp, minus the
// boot-clock time just before the start, covers loading the libraries before main() too.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {
double bootSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Milliseconds from start to the first rendered frame, or -1.
double firstFrame(const QString &program)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVRIN_AO"), QStringLiteral("null"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{category} %{message}"));
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double started = bootSeconds();
    process.start(program, {});
    double result = -1;
    while (result < 0 && process.waitForReadyRead(30000)) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            if (line.contains("qt.scenegraph.time.renderloop") && line.contains("Frame rendered")) {
                result = (line.trimmed().split(' ').value(0).toDouble() - started) * 1000.0;
                break;
            }
        }
    }
    process.kill();
    process.waitForFinished(10000);
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    const QString tavrin = QStringLiteral(TAVRIN_APP_PATH);
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_PATH);
    // One unmeasured start each fills the file cache.
    firstFrame(tavrin);
    firstFrame(minimal);
    std::vector<double> appTimes;
    std::vector<double> floorTimes;
    for (int i = 0; i < runs; ++i) {
        QThread::msleep(200);
        if (i % 2 == 0) {
            appTimes.push_back(firstFrame(tavrin));
            QThread::msleep(200);
            floorTimes.push_back(firstFrame(minimal));
        } else {
            floorTimes.push_back(firstFrame(minimal));
            QThread::msleep(200);
            appTimes.push_back(firstFrame(tavrin));
        }
    }
    if (std::count(appTimes.begin(), appTimes.end(), -1.0) || std::count(floorTimes.begin(), floorTimes.end(), -1.0)) {
        std::fprintf(stderr, "a start showed no frame\n");
        return 1;
    }
    const double a = median(appTimes);
    const double b = median(floorTimes);
    std::printf("app start to first frame:            %.1f ms (median of %d)\n", a, runs);
    std::printf("minimal Qt Quick window, same way:   %.1f ms (median of %d)\n", b, runs);
    std::printf("ratio: %.2f (goal <= 2)\n", b > 0 ? a / b : 0.0);
    return 0;
}
