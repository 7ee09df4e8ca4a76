#include "grpc_bridge.h"

#include <grpc/grpc.h>

#include <condition_variable>

namespace pulsa {

namespace {

std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_liveCalls = 0;

}  // namespace

namespace detail {

LiveCallGuard::LiveCallGuard(std::shared_ptr<ChannelCallCount> count) : m_count(std::move(count))
{
    if (m_count)
        m_count->live.fetch_add(1);
    std::lock_guard lock(g_liveMutex);
    ++g_liveCalls;
}

LiveCallGuard::~LiveCallGuard()
{
    if (m_count)
        m_count->live.fetch_sub(1);
    {
        std::lock_guard lock(g_liveMutex);
        --g_liveCalls;
    }
    g_liveChanged.notify_all();
}

}  // namespace detail

GrpcLibraryScope::GrpcLibraryScope()
{
    grpc_init();
}

GrpcLibraryScope::~GrpcLibraryScope()
{
    grpc_shutdown();
}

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
