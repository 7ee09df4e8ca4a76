#include "server_address.h"

#include <algorithm>
#include <charconv>

namespace pulsa {

std::optional<ServerAddress> parseServerAddress(const std::string& text)
{
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
        return std::nullopt;
    return ServerAddress{host, value};
}

std::string formatServerAddress(const ServerAddress& address)
{
    const std::string& h = address.host;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    auto first = std::find_if_not(h.begin(), h.end(), blank);
    auto last = std::find_if_not(h.rbegin(), std::make_reverse_iterator(first), blank).base();
    if (last - first >= 2 && *first == '[' && *(last - 1) == ']') {
        ++first;
        --last;
    }
    std::string host(first, last);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return host + ":" + std::to_string(address.port);
}

}  // namespace pulsa
