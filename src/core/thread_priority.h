#pragma once
// Background work (reports, pictures) runs below the UI thread, so it never takes a frame's time
// from it.

namespace pulsa {

// Puts the calling thread below the UI thread's priority.
void lowerCurrentThreadPriority();

}  // namespace pulsa
