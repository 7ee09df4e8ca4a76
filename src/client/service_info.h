#pragma once
// Address of one bedside server: its display name, host and port.

#include "server_address.h"

#include <string>

namespace pulsa {

struct PulsaServiceInfo {
    // What the console lines call the server; the connect dialog and the tools set it to key().
    std::string name;
    std::string host;
    int port = 0;
    bool operator==(const PulsaServiceInfo&) const = default;

    // The server's key ("host:port", canonical): one client per key in the registry, and every unit
    // of the server belongs to it.
    std::string key() const { return serverKeyOf(host, port); }
};

}  // namespace pulsa
