#include "grpc_bridge.h"

#include <condition_variable>

namespace pulsa {

namespace {

std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_liveCalls = 0;

}  // namespace

namespace detail {

void grpcCallStarted()
{
    std::lock_guard lock(g_liveMutex);
    ++g_liveCalls;
}

void grpcCallEnded()
{
    {
        std::lock_guard lock(g_liveMutex);
        --g_liveCalls;
    }
    g_liveChanged.notify_all();
}

}  // namespace detail

int liveGrpcCalls()
{
    std::lock_guard lock(g_liveMutex);
    return g_liveCalls;
}

bool waitForGrpcCallsToEnd(Millis timeout)
{
    std::unique_lock lock(g_liveMutex);
    return g_liveChanged.wait_for(lock, timeout, [] { return g_liveCalls == 0; });
}

}  // namespace pulsa
