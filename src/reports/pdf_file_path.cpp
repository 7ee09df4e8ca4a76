#include "pdf_file_path.h"

#include "background_task.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pulsa {

namespace {

// A file Qt opened without a C library descriptor (handle() < 0) has nothing to sync through here.
bool syncToDisk(int fd)
{
    if (fd < 0)
        return true;
#ifdef Q_OS_WIN
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

// The write itself, on whatever thread calls it; throws PulsaException (file system) on failure.
QString writeNow(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Writes go to a temporary file next to the target; commit() renames it into place.
    file.setDirectWriteFallback(false);
    auto fail = [&](const QString& what, const QString& reason = QString()) {
        const QString message =
            what + QStringLiteral(" ") + path + QStringLiteral(": ") + (reason.isEmpty() ? file.errorString() : reason);
        file.cancelWriting();
        return PulsaException(Error::fileSystem(message.toStdString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail(QStringLiteral("Cannot create"));
    // A write cut short (a disk filling up) reports no error yet; writing the rest then fails with
    // the system's reason, which is what the user must see.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            throw fail(QStringLiteral("Cannot write"));
        done += written;
    }
    // The content reaches the disk before the file gets its name: after a power cut the name holds
    // the whole report or does not exist, never a file of the right length with nothing in it.
    if (!file.flush() || !syncToDisk(file.handle()))
        throw fail(QStringLiteral("Cannot write"), QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit())
        throw PulsaException(Error::fileSystem(
            (QStringLiteral("Cannot save ") + path + QStringLiteral(": ") + file.errorString()).toStdString()));
    return path;
}

}  // namespace

Future<QString> writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    // Writing and syncing a report takes milliseconds of disk time: never on the UI thread.
    return runInBackground([path, bytes] { return writeNow(path, bytes); });
}

Future<QString> savePdf(const PdfDocument& document, const QString& fileName, const QString& folder, OsKind os)
{
    return writeFileAtomically(joinPdfPath(folder, fileName, os), document.bytes);
}

}  // namespace pulsa
