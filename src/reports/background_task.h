#pragma once
// Runs a piece of work on the report thread and settles its Future on the UI thread (runOnPool).

#include "core/background_work.h"

#include <QThreadPool>

#include <type_traits>
#include <utility>

namespace pulsa {

// The pool the reports run on; one report thread, below the UI thread's priority.
QThreadPool& reportThreadPool();

template <class Work, class T = std::invoke_result_t<Work>>
Future<T> runInBackground(Work work)
{
    return runOnPool<Work, T>(reportThreadPool(), std::move(work));
}

}  // namespace pulsa
