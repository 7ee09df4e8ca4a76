#pragma once
// Running the Qt event loop for a stretch of real time, idle waits included, as a program would.

#include <functional>

namespace pulsa::bench {

// Runs the event loop for `ms` of real time.
void runEventLoop(int ms);
// Runs the event loop until `done` holds (checked every 50 ms) or `ms` have passed; true when done.
bool runEventLoopUntil(const std::function<bool()>& done, int ms);

}  // namespace pulsa::bench
