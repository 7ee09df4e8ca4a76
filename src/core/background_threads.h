#pragma once
// Background work (reports, pictures) runs on pools of one thread below the UI thread, so it never
// takes a frame's time from it; the process ends only once that work is done.

class QThreadPool;

namespace pulsa {

// Puts the calling thread below the UI thread's priority.
void lowerCurrentThreadPriority();

// A new pool of one thread below the UI thread's priority. Never destroyed: waitForBackgroundWork
// is how its work is finished.
QThreadPool* newBackgroundThreadPool();

// Waits until every pool made by newBackgroundThreadPool is idle. Called before the application
// object goes: work drawing text or pictures must not outlive the GUI it draws with.
void waitForBackgroundWork();

}  // namespace pulsa
