#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Sharing a file on the desktop: save a copy elsewhere (copied off the main thread) or show it
// in the file manager. Also the rules every save picker of the app shares: where it starts, how
// its answer becomes a local path, and how a failed write is worded.
class FileShare : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Copies source to destination (replacing it); done(ok) follows on the main thread. A
    // destination that is the source itself is refused: nothing would reach the chosen place.
    Q_INVOKABLE void saveCopy(const QUrl &source, const QUrl &destination);
    // The file manager's "show items" over D-Bus, else the folder opened as it is.
    Q_INVOKABLE void showInFolder(const QUrl &file);

    // Where a save picker starts: the first of the preferred folder (music or documents) and the
    // home folder that exists, with fileName in it.
    enum class Folder { Music, Documents };
    static QUrl suggestedSaveUrl(Folder preferred, const QString &fileName);
    Q_INVOKABLE static QUrl suggestedMusicSaveUrl(const QString &fileName)
    {
        return suggestedSaveUrl(Folder::Music, fileName);
    }

    // A picker's answer as a local path, in every form pickers give it: a file: address, a
    // plain absolute path, or a bare name (taken in folder). Qt's own save dialog answers with
    // no file (or the folder itself) when the user only chose a folder: then fallbackName in
    // that folder. Empty when it names no local file.
    static QString pickedPath(const QUrl &picked, const QUrl &folder = {}, const QString &fallbackName = {});
    Q_INVOKABLE static QUrl pickedUrl(const QUrl &picked, const QUrl &folder, const QString &fallbackName);
    // Why writing bytes to target failed, in words for the user (never the system's English).
    static QString writeFailureReason(const QString &target, qint64 bytes);
    // A typed name without an extension gets the source's (".lxmc", ".flac"): without it the
    // copy opens nowhere, our own playlist import included. A dot inside a name ("Mr. Brightside")
    // is no extension.
    static QString withSourceExtension(const QString &target, const QString &source);

Q_SIGNALS:
    void copyFinished(bool ok, const QString &message);
};
