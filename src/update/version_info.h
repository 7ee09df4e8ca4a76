#pragma once
// One published version of the application.

#include <string>

namespace pulsa {

struct VersionInfo {
    int buildNumber = 0;      // compared with the running build
    std::string versionName;  // shown to the user exactly as published
    bool operator==(const VersionInfo&) const = default;
};

}  // namespace pulsa
