#pragma once
// Address of one bedside server: its display name, host and port.

#include <string>

namespace pulsa {

struct PulsaServiceInfo {
    std::string name;
    std::string host;
    int port = 0;
    bool operator==(const PulsaServiceInfo&) const = default;
};

}  // namespace pulsa
