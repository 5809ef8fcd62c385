#pragma once

#include "core/models/records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace locallibrary {

// Extensions of the files the library takes, in order.
const QStringList &acceptedExtensions();
bool isAccepted(const QString &fileName);
// Artist and title of a base name "artist - title"; "未知歌手" and the whole name otherwise.
std::pair<QString, QString> parseName(const QString &baseName);
// The file name to try for the n-th copy of fileName: n 1 is fileName itself, then
// "name (2).ext", "name (3).ext" with the extension in lower case.
QString candidateName(const QString &fileName, int n);

} // namespace locallibrary

// The local media library: plain copies of imported audio files in a folder of the app's own
// ("LocalLibrary" in the data folder), listed as songs. There is no index: the list is rebuilt
// from the folder's contents at start and after every import. All file work (listing, copying,
// reading durations) runs off the main thread, one job at a time in call order; the new list is
// published on the main thread. Main thread.
class LocalLibraryManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged FINAL)
public:
    static constexpr char kFolderName[] = "LocalLibrary";
    // Larger files are listed without reading their length.
    static constexpr qint64 kMaxProbedBytes = 2LL * 1024 * 1024 * 1024;

    // Seconds of an audio file, or none when it cannot be read; called off the main thread.
    using DurationProbe = std::function<std::optional<double>(const QString &path)>;

    // Lists folder at once (creating it when missing).
    LocalLibraryManager(const QString &folder, DurationProbe probe, QObject *parent = nullptr);
    ~LocalLibraryManager() override;

    // The app's library in the standard data folder, durations read by the audio probe.
    // Seconds of the audio file at path, read within the file deadline.
    static std::optional<double> probeDuration(const QString &path);

    const QList<Song> &songs() const { return m_songs; }
    QString folder() const { return m_folder; }
    bool isBusy() const { return m_running; }

    // Lists the folder again.
    void reload();
    // Copies the local files among urls whose extension the library takes (numbered on a name
    // clash), then lists the folder once. Other addresses and failed copies are skipped.
    void importFiles(const QList<QUrl> &urls);

    // The file address of a library song (its file in the folder), fully encoded.
    QString fileUrlText(const Song &song) const;

    // The song of one library file; for tests and the listing.
    static Song songForFile(const QString &fileName, std::optional<double> duration);
    // The size of a regular file (after following links); none for anything else.
    static std::optional<qint64> regularFileSize(const QString &path);
    // The folder's songs sorted by name: regular files only; runs off the main thread.
    static QList<Song> listFolder(const QString &folder, const DurationProbe &probe);
    // Copies one file into folder under its own name or the next free numbered one; the new
    // path, or empty when skipped.
    static QString copyIntoFolder(const QString &folder, const QString &sourcePath);

Q_SIGNALS:
    void songsChanged();
    void busyChanged();

private:
    void enqueue(std::function<QList<Song>()> job);
    void startNext();

    QString m_folder;
    DurationProbe m_probe;
    QList<Song> m_songs;
    QList<std::function<QList<Song>()>> m_jobs;
    bool m_running = false;
};
