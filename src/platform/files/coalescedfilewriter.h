#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Saves one file off the main thread, atomically as files::writeAtomically does. A burst of saves
// is one write of the latest content: while a write runs, later saves only replace the one that
// waits. flush() (also run on destruction) writes whatever waits before it returns, so nothing
// is lost at quit. Content whose write failed (a full disk) stays unwritten until newer content
// replaces it or flush() writes it again. The API is main-thread only; the content is produced on
// the pool.
class CoalescedFileWriter final : public QObject {
    Q_OBJECT
public:
    // Produces the bytes to write; runs on a pool thread, so it may only read what it captured.
    using Producer = std::function<QByteArray()>;
    // Told, on the main thread, how the write that holds a save's content ended.
    using Done = std::function<void(const Status &)>;

    explicit CoalescedFileWriter(QString path, QObject *parent = nullptr);
    ~CoalescedFileWriter() override;

    const QString &path() const { return m_path; }
    // Schedules a write of produce(); replaces a write that has not started yet. done (optional)
    // hears how the write that holds this content ended: the replaced save's done hears the
    // outcome of the write that replaced it.
    void save(Producer produce, Done done = {});
    // Waits for a running write, then writes what waits on this thread, or else content whose
    // write failed before. False when a write failed.
    bool flush();
    bool isIdle() const { return !m_running && !m_next; }
    // Content whose write failed waits to be written (by a later save or flush()).
    bool hasUnwritten() const { return bool(m_unwritten); }
    // Writes started so far.
    int writeCount() const { return m_writeCount; }

Q_SIGNALS:
    // A write of new content failed; the file keeps its previous content. Not repeated when
    // the same content fails again.
    void failed(const Error &error);

private:
    struct Job;
    void startNext();
    void finish(const std::shared_ptr<Job> &job);
    void settle(Job &job);

    QString m_path;
    Producer m_next;
    Producer m_unwritten;
    QList<Done> m_nextDone;
    std::shared_ptr<Job> m_running;
    bool m_startPosted = false;
    int m_writeCount = 0;
};
