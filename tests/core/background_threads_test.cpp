#include "core/background_threads.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pulsa {
namespace {

#ifdef __linux__
// Background work goes ten nice steps below the thread that starts it, whatever that thread's own
// nice value: a station started under `nice` must not have its background threads lifted above its
// UI thread.
TEST(BackgroundThreads, PriorityIsLoweredFromTheThreadsOwnNiceValue)
{
    const struct {
        int own;
        int expected;
    } cases[] = {{0, 10}, {5, 15}, {12, 19}, {19, 19}};
    for (const auto& c : cases) {
        bool set = false;
        int after = -100;
        std::thread worker([&] {
            const auto self = static_cast<id_t>(gettid());
            // Going below the test's own nice value needs privileges: such cases are left out.
            set = setpriority(PRIO_PROCESS, self, c.own) == 0;
            lowerCurrentThreadPriority();
            after = getpriority(PRIO_PROCESS, self);
        });
        worker.join();
        if (set) {
            EXPECT_EQ(after, c.expected) << "from " << c.own;
        }
    }
}
#endif

}  // namespace
}  // namespace pulsa
