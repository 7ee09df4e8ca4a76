/*
 * Runs the file work as a queue of closures on one worker thread. The public methods push tasks,
 * and the worker pops them in order and alone touches the QSaveFile and the hash, while the
 * counters and flags both sides need sit behind one mutex. Results and the room callback go back
 * through Scheduler posts. Tasks run in the order they were pushed, so finish() covers the writes
 * queued before it, and commit() belongs after finish() has delivered its digest.
 */
#include "hashed_file_writer.h"

#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace pulsa {

struct HashedFileWriter::Shared {
    // Touched by the worker only.
    struct Worker {
        std::unique_ptr<QSaveFile> file;
        Sha512 hash;
        QString error;  // the first failure
        // Keeps a later abort() from cancelling a file that already has its final name.
        bool committed = false;
    };
    using Task = std::function<void(Worker&)>;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;  // guarded by mutex, as is everything below
    qint64 queued = 0;
    qint64 roomLevel = 0;
    std::function<void()> onRoom;
    bool aborted = false;
    bool failed = false;
    bool stopping = false;

    void push(Task task)
    {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
    }

    void run(QString targetPath)
    {
        Worker worker;
        // A failed open does not end the worker: the error is kept, later writes are skipped, and
        // finish() and commit() report it.
        worker.file = std::make_unique<QSaveFile>(targetPath);
        if (!worker.file->open(QIODevice::WriteOnly))
            fail(worker, worker.file->errorString());
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                // Stopping alone does not end the loop. Tasks still queued run first, so the
                // promises they hold are settled.
                wake.wait(lock, [&] { return stopping || !tasks.empty(); });
                if (tasks.empty())
                    break;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs without the lock, so a slow disk does not hold up push(), and the task can take
            // the mutex itself through isAborted(), fail() or written().
            task(worker);
        }
        // Without commit, QSaveFile removes its temporary file.
        worker.file.reset();
    }

    // Locks the mutex, so it must not be called with the mutex held.
    void fail(Worker& worker, const QString& error)
    {
        if (worker.error.isEmpty())
            worker.error = error.isEmpty() ? QStringLiteral("the file could not be written") : error;
        if (worker.file)
            worker.file->cancelWriting();
        std::lock_guard lock(mutex);
        failed = true;
    }

    // Called by the worker after writing `bytes`.
    void written(qint64 bytes)
    {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex);
            queued -= bytes;
            // Taking the callback out makes it fire once per waitForRoom(). With a limit of 1000
            // the level is 500: a queue of 1200 drained by blocks of 300 passes 900 and 600 in
            // silence and fires at 300.
            if (onRoom && queued <= roomLevel)
                callback = std::exchange(onRoom, nullptr);
        }
        if (callback)
            Scheduler::instance().post(std::move(callback));
    }

    bool isAborted()
    {
        std::lock_guard lock(mutex);
        return aborted;
    }
};

HashedFileWriter::HashedFileWriter(QString targetPath) : m_shared(std::make_shared<Shared>())
{
    m_worker = std::thread([shared = m_shared, path = std::move(targetPath)] { shared->run(path); });
}

HashedFileWriter::~HashedFileWriter()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->aborted = true;
        m_shared->onRoom = nullptr;
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. The aborted flag turns the writes still queued into no-ops, which keeps the
        // join short.
        m_shared->stopping = true;
    }
    m_shared->wake.notify_one();
    m_worker.join();
}

void HashedFileWriter::write(QByteArray bytes)
{
    const qint64 size = bytes.size();
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->aborted || m_shared->failed)
            return;
        // Counted before the push. The other way round, the worker could subtract the block before
        // it was added.
        m_shared->queued += size;
    }
    m_shared->push([shared = m_shared, bytes = std::move(bytes)](Shared::Worker& worker) {
        if (worker.error.isEmpty() && !shared->isAborted()) {
            worker.hash.add(bytes);
            if (worker.file->write(bytes) != bytes.size())
                shared->fail(worker, worker.file->errorString());
        }
        // Also runs for skipped blocks, so after a failure the count still falls and a caller
        // waiting for room is woken.
        shared->written(bytes.size());
    });
}

qint64 HashedFileWriter::queuedBytes() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queued;
}

bool HashedFileWriter::waitForRoom(qint64 limit, std::function<void()> onRoom)
{
    std::lock_guard lock(m_shared->mutex);
    // Test and registration share one lock. Otherwise the queue could drain between them and the
    // callback would never come. A second call replaces the callback of the first.
    if (m_shared->queued < limit)
        return false;
    m_shared->roomLevel = limit / 2;
    m_shared->onRoom = std::move(onRoom);
    return true;
}

bool HashedFileWriter::hasFailed() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->failed;
}

Future<Sha512Digest> HashedFileWriter::finish()
{
    Promise<Sha512Digest> promise;
    m_shared->push([shared = m_shared, promise](Shared::Worker& worker) {
        // Flushing brings out errors of data still buffered before the digest is reported.
        if (worker.error.isEmpty() && !shared->isAborted() && !worker.file->flush())
            shared->fail(worker, worker.file->errorString());
        if (shared->isAborted()) {
            Scheduler::instance().post([promise]() mutable { promise.reject(Error::other("download aborted")); });
        } else if (!worker.error.isEmpty()) {
            Scheduler::instance().post(
                [promise, error = worker.error.toStdString()]() mutable { promise.reject(Error::fileSystem(error)); });
        } else {
            Scheduler::instance().post([promise, digest = worker.hash.finish()]() mutable { promise.resolve(digest); });
        }
    });
    return promise.future();
}

Future<void> HashedFileWriter::commit()
{
    Promise<void> promise;
    m_shared->push([shared = m_shared, promise](Shared::Worker& worker) {
        QString error = worker.error;
        // Tested before the file is used, because the task of abort() has reset worker.file.
        if (shared->isAborted())
            error = QStringLiteral("download aborted");
        else if (error.isEmpty() && !worker.file->commit())
            error = worker.file->errorString();
        if (error.isEmpty()) {
            worker.committed = true;
            Scheduler::instance().post([promise]() mutable { promise.resolve(); });
        } else {
            Scheduler::instance().post(
                [promise, error = error.toStdString()]() mutable { promise.reject(Error::fileSystem(error)); });
        }
    });
    return promise.future();
}

void HashedFileWriter::abort()
{
    // Shared because std::function needs a copyable task and std::promise can only be moved.
    auto done = std::make_shared<std::promise<void>>();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->aborted = true;
        m_shared->onRoom = nullptr;
    }
    m_shared->push([done](Shared::Worker& worker) {
        if (worker.file && !worker.committed) {
            worker.file->cancelWriting();
            worker.file.reset();
        }
        done->set_value();
    });
    // Blocks the caller until the worker has reached this task. A write in progress ends first,
    // and those behind it are skipped.
    done->get_future().wait();
}

}  // namespace pulsa
