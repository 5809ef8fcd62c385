#pragma once

// Starts tests/fakeplatform/server.py for end-to-end adapter tests and points the host map at it.

#include "platform/net/urlsession.h"

#include <QProcess>
#include <QtTest>

class FakePlatformServer {
public:
    // Starts the server; false (with a warning) when it does not come up.
    bool start(const QString &serverPath)
    {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({serverPath});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(20000))
            return false;
        QString hostMap;
        while (hostMap.isEmpty()) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(20000))
                return false;
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("HOSTMAP ")))
                hostMap = line.mid(8);
        }
        hostmap::setMapForTesting(hostMap);
        return true;
    }

    ~FakePlatformServer()
    {
        hostmap::setMapForTesting(QString());
        m_process.closeWriteChannel();   // the server exits when its stdin closes
        if (!m_process.waitForFinished(20000))
            m_process.kill();
    }

private:
    QProcess m_process;
};
