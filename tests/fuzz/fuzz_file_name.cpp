// Makes the input (UTF-8 or not) a report file name for every system and checks that the result
// names one file directly inside the folder: no separator, no control character, not "." or "..",
// and on Windows none of the characters, endings and device names that system refuses or redirects.
#include "reports/pdf_file_path.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString& input, const QString& output, const char* why)
{
    std::fprintf(stderr, "file name fault: \"%s\" -> \"%s\": %s\n", input.toUtf8().constData(),
                 output.toUtf8().constData(), why);
    std::abort();
}

bool isWindowsDeviceName(QString name)
{
    // The part before the first dot, blanks at its end dropped, names the device ("con .txt").
    name = name.section(QLatin1Char('.'), 0, 0);
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    name = name.toUpper();
    static const QStringList kDevices = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                         "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                         "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return kDevices.contains(name);
}

void check(const QString& input, pulsa::OsKind os)
{
    const QString name = pulsa::safeFileName(input, os);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        fail(input, name, "not a file name");
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f)
            fail(input, name, "a separator or control character");
        if (os == pulsa::OsKind::windows && QStringLiteral(":<>\"|?*").contains(c))
            fail(input, name, "a character Windows refuses");
    }
    if (os == pulsa::OsKind::windows) {
        if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
            fail(input, name, "an ending Windows drops");
        if (isWindowsDeviceName(name))
            fail(input, name, "a Windows device name");
    }
    const QString separator = os == pulsa::OsKind::windows ? QStringLiteral("\\") : QStringLiteral("/");
    if (pulsa::joinPdfPath(QStringLiteral("folder"), input, os) != QStringLiteral("folder") + separator + name)
        fail(input, name, "joined to the folder differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const pulsa::OsKind os : {pulsa::OsKind::windows, pulsa::OsKind::other, pulsa::OsKind::macos})
        check(input, os);
    return 0;
}
