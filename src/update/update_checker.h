#pragma once
// Finds the latest published version of the station.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include "version_info.h"

#include <optional>
#include <string>

namespace pulsa {

class IUpdateChecker {
public:
    virtual ~IUpdateChecker() = default;
    // The published version, or none when nothing is published (the version file was not answered
    // with status 200, or no address is configured). Fails when the version file cannot be fetched,
    // is not signed by the release key, or is malformed.
    virtual Future<std::optional<VersionInfo>> getLatestVersion() = 0;
    // The installer address of the last version file read successfully; none before.
    virtual Future<std::optional<std::string>> getInstallerUrl() = 0;
};

}  // namespace pulsa
