#include "unix_signal_notifier.h"

#include <QDebug>
#include <QSocketNotifier>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace pulsa {

#ifndef _WIN32

namespace {

// The handler writes into [0], the UI thread reads [1]; both are set before any handler is installed.
int g_signalSockets[2] = {-1, -1};

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full socket drops the byte: a burst of the same signal needs no more than one wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
    errno = saved;
}

}  // namespace

UnixSignalNotifier::UnixSignalNotifier(std::vector<int> watched, QObject* parent)
    : QObject(parent), m_signals(std::move(watched))
{
    if (g_signalSockets[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0) {
            qWarning().noquote() << "signals: no socket pair:" << qt_error_string(errno);
            return;
        }
        ::fcntl(g_signalSockets[0], F_SETFL, O_NONBLOCK);
        ::fcntl(g_signalSockets[1], F_SETFL, O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalNotifier::readPending);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : m_signals)
        ::sigaction(s, &action, nullptr);
}

UnixSignalNotifier::~UnixSignalNotifier()
{
    for (int s : m_signals)
        std::signal(s, SIG_DFL);
}

void UnixSignalNotifier::readPending()
{
    unsigned char bytes[64];
    ssize_t n;
    while ((n = ::read(g_signalSockets[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}

#else

UnixSignalNotifier::UnixSignalNotifier(std::vector<int> watched, QObject* parent)
    : QObject(parent), m_signals(std::move(watched))
{}

UnixSignalNotifier::~UnixSignalNotifier() = default;

void UnixSignalNotifier::readPending() {}

#endif

}  // namespace pulsa
