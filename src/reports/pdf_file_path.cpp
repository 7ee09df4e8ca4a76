#include "pdf_file_path.h"

#include "background_task.h"

#include <QSaveFile>
#include <QStringList>

namespace pulsa {

namespace {

bool isWindowsReservedBase(const QString& name)
{
    // Windows treats "CON.pdf" and "con .txt" like the device itself: compare the part before the
    // first dot with trailing blanks removed.
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList kFixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                       QStringLiteral("NUL")};
    if (kFixed.contains(base))
        return true;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
    return false;
}

bool onlyDots(const QString& name)
{
    for (QChar c : name)
        if (c != QLatin1Char('.'))
            return false;
    return true;
}

}  // namespace

QString safeFileName(const QString& fileName, OsKind os)
{
    QString name;
    name.reserve(fileName.size());
    for (QChar c : fileName) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f) {
            name.append(QLatin1Char('_'));
        } else if (os == OsKind::windows && u == u':') {
            name.append(QLatin1Char(' '));
        } else if (os == OsKind::windows &&
                   (u == u'<' || u == u'>' || u == u'"' || u == u'|' || u == u'?' || u == u'*')) {
            name.append(QLatin1Char('_'));
        } else {
            name.append(c);
        }
    }
    if (os == OsKind::windows) {
        // Windows silently drops trailing dots and blanks, which could turn "x.." into a name of
        // dots or make two different names collide.
        while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        if (isWindowsReservedBase(name))
            name.prepend(QLatin1Char('_'));
    }
    if (onlyDots(name))
        name.prepend(QLatin1Char('_'));
    return name;
}

QString joinPdfPath(const QString& folder, const QString& fileName, OsKind os)
{
    const QString separator = os == OsKind::windows ? QStringLiteral("\\") : QStringLiteral("/");
    return folder + separator + safeFileName(fileName, os);
}

namespace {

// The write itself, on whatever thread calls it; throws PulsaException (file system) on failure.
QString writeNow(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Writes go to a temporary file next to the target; commit() renames it into place.
    file.setDirectWriteFallback(false);
    auto fail = [&](const QString& what) {
        const QString message = what + QStringLiteral(" ") + path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return PulsaException(Error::fileSystem(message.toStdString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail(QStringLiteral("Cannot create"));
    if (file.write(bytes) != bytes.size())
        throw fail(QStringLiteral("Cannot write"));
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
