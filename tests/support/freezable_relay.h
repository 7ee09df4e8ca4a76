#pragma once
// A loopback TCP relay to a target port that can be frozen: it then stops moving bytes either way
// but keeps every socket open, as a dropped network cable does; thawed, it moves them again, as
// when the cable is back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace pulsa::testing {

class FreezableRelay {
public:
    explicit FreezableRelay(int targetPort) : m_targetPort(targetPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }

    ~FreezableRelay()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
        ::close(m_listener);
    }

    int port() const { return m_port; }
    void freeze() { m_frozen = true; }
    void thaw() { m_frozen = false; }

private:
    int connectTarget() const
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(m_targetPort));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run()
    {
        char buffer[16384];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            std::vector<std::size_t> indexOf{0};
            if (!m_frozen) {
                for (std::size_t i = 0; i < m_fds.size(); ++i) {
                    if (m_fds[i] < 0)
                        continue;
                    fds.push_back({m_fds[i], POLLIN, 0});
                    indexOf.push_back(i);
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int client = ::accept(m_listener, nullptr, nullptr);
                int target = connectTarget();
                if (client >= 0 && target >= 0) {
                    m_fds.push_back(client);
                    m_fds.push_back(target);
                } else {
                    if (client >= 0)
                        ::close(client);
                    if (target >= 0)
                        ::close(target);
                }
                continue;
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const std::size_t index = indexOf[i];
                const std::size_t peer = index ^ 1;  // pairs sit side by side
                if (m_fds[index] < 0 || m_fds[peer] < 0)
                    continue;
                const ssize_t n = ::read(m_fds[index], buffer, sizeof buffer);
                if (n > 0) {
                    (void)!::write(m_fds[peer], buffer, static_cast<size_t>(n));
                } else {
                    ::close(m_fds[index]);
                    ::close(m_fds[peer]);
                    m_fds[index] = m_fds[peer] = -1;
                }
            }
        }
    }

    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_frozen{false};
    std::thread m_thread;
};

}  // namespace pulsa::testing
