// Reads the input as a published version file and, whatever it holds, as a version name: a version
// file is refused only with a format error, and a version name that passes the check always gives an
// installer name that lands directly in the downloads folder, on every system (the cleaned path
// shows a parent reference).
#include "core/error.h"
#include "update/version_info.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& name, const char* why)
{
    std::fprintf(stderr, "version name fault for \"%s\": %s\n", name.c_str(), why);
    std::abort();
}

void checkInstallerName(const std::string& versionName)
{
    for (const pulsa::OsKind os : {pulsa::OsKind::windows, pulsa::OsKind::other, pulsa::OsKind::macos}) {
        const std::optional<std::string> fileName = pulsa::installerFileName(os, versionName);
        if (!fileName)
            continue;
        if (fileName->find_first_of("/\\:") != std::string::npos)
            fail(versionName, "a separator or drive in the installer name");
        for (const unsigned char c : *fileName)
            if (c < 0x20 || c == 0x7f)
                fail(versionName, "a control character in the installer name");
        const QString folder = QStringLiteral("/downloads");
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + QString::fromStdString(*fileName));
        if (path.section(QLatin1Char('/'), 0, -2) != folder)
            fail(versionName, "the installer would land outside the downloads folder");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const pulsa::VersionFile file = pulsa::parseVersionFile(bytes);
        checkInstallerName(file.info.versionName);
    } catch (const pulsa::PulsaException& e) {
        if (e.error().kind != pulsa::Error::Kind::Format)
            std::abort();
    }
    checkInstallerName(bytes.toStdString());
    return 0;
}
