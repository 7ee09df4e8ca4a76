#pragma once
// One published version of the application.

#include <string>

namespace pulsa {

struct VersionInfo {
    int buildNumber = 0;      // compared with the running build
    std::string versionName;  // shown to the user and used in the installer's file name
    bool operator==(const VersionInfo&) const = default;
};

}  // namespace pulsa
