#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Sharing a file on the desktop: save a copy elsewhere (copied off the main thread) or show it
// in the file manager.
class FileShare : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Copies source to destination (replacing it); done(ok) follows on the main thread.
    Q_INVOKABLE void saveCopy(const QUrl &source, const QUrl &destination);
    // The file manager's "show items" over D-Bus, else the folder opened as it is.
    Q_INVOKABLE void showInFolder(const QUrl &file);

Q_SIGNALS:
    void copyFinished(bool ok, const QString &message);
};
