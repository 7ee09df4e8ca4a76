#pragma once
// Writes a download to a temporary file beside its final name on a worker thread, hashing the bytes
// as they go, so neither the disk nor the hash holds up the UI thread. The file takes its final name
// only on commit(), after the caller has checked the digest; abort() and the destructor remove an
// uncommitted file. Used from the UI thread; results are settled there.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include "signature_check.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace pulsa {

class HashedFileWriter {
public:
    // Starts the worker, which opens a temporary file beside targetPath.
    explicit HashedFileWriter(QString targetPath);
    // Removes the temporary file unless committed, and waits for the worker.
    ~HashedFileWriter();
    HashedFileWriter(const HashedFileWriter&) = delete;
    HashedFileWriter& operator=(const HashedFileWriter&) = delete;

    // Queues bytes for the file (written and hashed in order).
    void write(QByteArray bytes);
    // Bytes queued and not yet written.
    qint64 queuedBytes() const;
    // When `limit` bytes or more are queued, arranges for onRoom to run on the UI thread once the
    // queue has fallen to half of it, and answers true; answers false when there is room now.
    bool waitForRoom(qint64 limit, std::function<void()> onRoom);
    // True once writing has failed (no room on the disk, the folder cannot be written, ...).
    bool hasFailed() const;

    // Completes with the digest of everything written once it is all on disk; fails with the
    // file-system error when any write failed.
    Future<Sha512Digest> finish();
    // Gives the file its final name, replacing any file there.
    Future<void> commit();
    // Drops what is queued and removes the temporary file before returning.
    void abort();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};

}  // namespace pulsa
