#include "core/background_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pulsa {
namespace {

#ifdef __linux__
// Background work goes ten nice steps below the process's main (UI) thread, whatever that thread's
// nice value: a station started under `nice` must not have its background threads lifted above its
// UI thread, and a pool thread that lowers itself before every task must not sink further each time.
TEST(BackgroundThreads, PriorityIsTenStepsBelowTheUiThreadAndStaysThere)
{
    const int ui = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int target = std::min(ui + 10, 19);
    const struct {
        const char* name;
        int own;  // the worker's nice value before it lowers itself
        int calls;
        int expected;
    } cases[] = {
        {"from the UI thread's value", ui, 1, target},
        {"before every task of a reused thread", ui, 3, target},
        {"already lower than that", 19, 2, 19},
    };
    for (const auto& c : cases) {
        bool set = false;
        int after = -100;
        std::thread worker([&] {
            const auto self = static_cast<id_t>(gettid());
            set = setpriority(PRIO_PROCESS, self, c.own) == 0;
            for (int i = 0; i < c.calls; ++i)
                lowerCurrentThreadPriority();
            after = getpriority(PRIO_PROCESS, self);
        });
        worker.join();
        ASSERT_TRUE(set) << c.name;  // going up from the UI thread's own value needs no privileges
        EXPECT_EQ(after, c.expected) << c.name;
    }
}
#endif

}  // namespace
}  // namespace pulsa
