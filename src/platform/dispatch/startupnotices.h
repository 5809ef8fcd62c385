#pragma once

#include <QObject>
#include <QStringList>

// Problems found while the app starts (a stored file set aside, a database started afresh) that
// the user must hear about. They are kept until the window is up and something shows them;
// after that, new ones are announced at once. Main thread only.
class StartupNotices final : public QObject {
    Q_OBJECT
public:
    static StartupNotices *shared();

    // Keeps text until taken; announces it when a listener has taken the earlier ones.
    void post(const QString &text);
    // The kept notices, oldest first; from now on posted() announces new ones.
    QStringList takeAll();

Q_SIGNALS:
    void posted(const QString &text);

private:
    using QObject::QObject;
    QStringList m_pending;
    bool m_listening = false;
};
