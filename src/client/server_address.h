#pragma once
// A server address as typed on a command line: "HOST:PORT".

#include <optional>
#include <string>

namespace pulsa {

struct ServerAddress {
    std::string host;
    int port = 0;
};

// "HOST:PORT" (an IPv6 host in brackets: "[::1]:5000") with a port of 1 to 65535; none for
// anything else.
std::optional<ServerAddress> parseServerAddress(const std::string& text);

}  // namespace pulsa
