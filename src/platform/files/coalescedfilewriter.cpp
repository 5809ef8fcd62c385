#include "coalescedfilewriter.h"

#include "platform/dispatch/dispatch.h"
#include "platform/files/filelocations.h"

#include <QPointer>

#include <condition_variable>
#include <mutex>

struct CoalescedFileWriter::Job {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    Status status;
    QList<Done> told;   // main thread only
    Producer produce;   // kept, to be written again when this write fails
    bool again = false; // a content that failed before: its failure was told then
};

namespace {
void tell(const QList<CoalescedFileWriter::Done> &told, const Status &status)
{
    for (const CoalescedFileWriter::Done &done : told) {
        if (done)
            done(status);
    }
}
} // namespace

CoalescedFileWriter::CoalescedFileWriter(QString path, QObject *parent) : QObject(parent), m_path(std::move(path)) {}

CoalescedFileWriter::~CoalescedFileWriter()
{
    flush();
}

void CoalescedFileWriter::save(Producer produce, Done done)
{
    m_unwritten = nullptr;   // the newer content holds everything it held
    m_next = std::move(produce);
    if (done)
        m_nextDone.append(std::move(done));
    if (m_running || m_startPosted)
        return;
    // Started on a later turn, so changes made in one go are one write.
    m_startPosted = true;
    QMetaObject::invokeMethod(this, [this] {
        m_startPosted = false;
        startNext();
    }, Qt::QueuedConnection);
}

void CoalescedFileWriter::startNext()
{
    if (m_running || !m_next)
        return;
    auto job = std::make_shared<Job>();
    job->told = std::exchange(m_nextDone, {});
    job->produce = std::exchange(m_next, {});
    m_running = job;
    ++m_writeCount;
    QPointer<CoalescedFileWriter> self(this);
    dispatch::global([job, self, path = m_path, produce = job->produce] {
        const Status status = files::writeAtomically(path, produce());
        {
            std::lock_guard lock(job->mutex);
            job->status = status;
            job->done = true;
        }
        job->doneChanged.notify_all();
        // The writer waits for this job before it is destroyed, so self is still valid here.
        dispatch::main(self.data(), [self, job] {
            if (self)
                self->finish(job);
        });
    });
}

void CoalescedFileWriter::finish(const std::shared_ptr<Job> &job)
{
    if (m_running != job)
        return;   // flush() dealt with it
    m_running.reset();
    settle(*job);
    tell(job->told, job->status);
    startNext();
}

void CoalescedFileWriter::settle(Job &job)
{
    if (job.status) {
        if (!m_next)
            m_unwritten = nullptr;
        return;
    }
    // Unless newer content waits, this content stays to be written at the next flush.
    if (!m_next)
        m_unwritten = job.produce;
    if (!job.again)
        Q_EMIT failed(job.status.error());
}

bool CoalescedFileWriter::flush()
{
    bool ok = true;
    if (std::shared_ptr<Job> job = std::exchange(m_running, nullptr)) {
        std::unique_lock lock(job->mutex);
        job->doneChanged.wait(lock, [&job] { return job->done; });
        lock.unlock();
        ok = bool(job->status);
        settle(*job);
        tell(job->told, job->status);
    }
    Job job;
    if (m_next) {
        job.told = std::exchange(m_nextDone, {});
        job.produce = std::exchange(m_next, {});
    } else if (m_unwritten) {
        // What failed before is tried once more: the disk may have room again.
        job.produce = std::exchange(m_unwritten, {});
        job.again = true;
    }
    if (job.produce) {
        ++m_writeCount;
        job.status = files::writeAtomically(m_path, job.produce());
        ok = ok && bool(job.status);
        settle(job);
        tell(job.told, job.status);
    }
    return ok;
}
