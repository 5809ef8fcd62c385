#pragma once

// Runs tests/fakeplatform/server.py for one end-to-end adapter test and points the URL
// session's host map at it.

#include "platform/net/urlsession.h"

#include <QDir>
#include <QProcess>
#include <QTest>

class FakePlatformServer {
public:
    FakePlatformServer() = default;
    FakePlatformServer(const FakePlatformServer &) = delete;
    FakePlatformServer &operator=(const FakePlatformServer &) = delete;

    ~FakePlatformServer()
    {
        hostmap::setMapForTesting(QString());
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();   // the server stops when its stdin closes
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the server and installs its host map; false (with a test message) on failure.
    bool start()
    {
        const QString script = QDir(QStringLiteral(TAVRIN_TESTS_DIR)).absoluteFilePath(QStringLiteral("fakeplatform/server.py"));
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({script, QStringLiteral("--port"), QStringLiteral("0")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(20000)) {
            qWarning("fake platform server did not start: %s", qPrintable(m_process.errorString()));
            return false;
        }
        QString hostMap;
        const bool ready = QTest::qWaitFor([&] {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("HOSTMAP ")))
                    hostMap = line.mid(8);
            }
            return !hostMap.isEmpty() || m_process.state() == QProcess::NotRunning;
        }, 20000);
        if (!ready || hostMap.isEmpty()) {
            qWarning("fake platform server gave no host map");
            return false;
        }
        hostmap::setMapForTesting(hostMap);
        return true;
    }

private:
    QProcess m_process;
};
