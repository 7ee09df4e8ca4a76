#pragma once
// A server's address and its key. The key is the canonical "HOST:PORT" text of the address: it is
// how the station tells servers apart (two servers on one host differ by port), and the text a list
// of servers is written as. parseServerAddress reads such a text (or one typed on a command line)
// back.

#include <optional>
#include <string>

namespace pulsa {

struct ServerAddress {
    std::string host;
    int port = 0;
    bool operator==(const ServerAddress&) const = default;
};

// "HOST:PORT" (an IPv6 host in brackets: "[::1]:5000") with a port of 1 to 65535; none for
// anything else. The host comes back as written, without the brackets.
std::optional<ServerAddress> parseServerAddress(const std::string& text);

// The canonical text of an address: the host without surrounding blanks or brackets and in lower
// case (host names and IPv6 digits are case-blind), in brackets when it is an IPv6 literal, then
// ":" and the port in decimal. "WARD-3", 50051 gives "ward-3:50051"; "::1", 5000 gives "[::1]:5000".
std::string formatServerAddress(const ServerAddress& address);

// The key of the server at host and port: formatServerAddress of them.
inline std::string serverKeyOf(const std::string& host, int port)
{
    return formatServerAddress({host, port});
}

}  // namespace pulsa
