#pragma once
// Background work (reports, pictures) runs below the UI thread, so it never takes a frame's time
// from it.

class QThreadPool;

namespace pulsa {

// Puts the calling thread below the UI thread's priority.
void lowerCurrentThreadPriority();

// A new pool of one thread below the UI thread's priority, never destroyed: work still running at
// exit must not make the exit wait on it.
QThreadPool* newBackgroundThreadPool();

}  // namespace pulsa
