/*
 * Stores notices until the first takeAll(), which switches post() from storing to emitting for
 * good.
 */
#include "startupnotices.h"

StartupNotices *StartupNotices::shared()
{
    static StartupNotices *notices = new StartupNotices;   // lives for the process
    return notices;
}

void StartupNotices::post(const QString &text)
{
    if (m_listening) {
        Q_EMIT posted(text);
        return;
    }
    // A text already waiting is kept once.
    if (!m_pending.contains(text))
        m_pending.append(text);
}

QStringList StartupNotices::takeAll()
{
    m_listening = true;
    return std::exchange(m_pending, {});
}
