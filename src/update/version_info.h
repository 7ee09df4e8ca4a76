#pragma once
// One published version of the application, the version file that announces it, and the name its
// installer is saved under.

#include "core/os_kind.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace pulsa {

struct VersionInfo {
    int buildNumber = 0;      // compared with the running build
    std::string versionName;  // shown to the user exactly as published
    bool operator==(const VersionInfo&) const = default;
};

// The version file's content: the published version and its installer address.
struct VersionFile {
    VersionInfo info;
    std::string url;
};

// Reads a version file: a JSON object with "versionName" (string), "buildNumber" (integer) and
// "url" (string); other keys are ignored. Throws PulsaException (Format) otherwise.
VersionFile parseVersionFile(const QByteArray& json);

// False when the version name could make the installer land elsewhere than directly in the folder:
// a path separator ("/" or "\"), a parent reference (".."), a drive (":") or a control character.
bool isSafeVersionName(const std::string& versionName);

// "central_pulsa_v" + versionName + ".exe" on Windows, + ".deb" elsewhere; none for an unsafe name.
std::optional<std::string> installerFileName(OsKind os, const std::string& versionName);

}  // namespace pulsa
