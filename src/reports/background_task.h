#pragma once
// Runs a piece of work on a worker thread and settles its Future on the UI thread. The work gets
// only what it captured (copies); its result or failure is handed back through Scheduler::post, so
// the promise is touched on the UI thread alone.

#include "core/background_threads.h"
#include "core/error.h"
#include "core/future.h"
#include "core/scheduler.h"

#include <QThreadPool>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace pulsa {

// The pool the reports run on; one report thread, below the UI thread's priority.
QThreadPool& reportThreadPool();

template <class Work, class T = std::invoke_result_t<Work>>
Future<T> runInBackground(Work work)
{
    Promise<T> promise;
    Future<T> future = promise.future();
    reportThreadPool().start([work = std::move(work), promise = std::move(promise)]() mutable {
        std::variant<T, Error> result = Error::other("no result");
        lowerCurrentThreadPriority();
        try {
            result.template emplace<0>(work());
        } catch (const PulsaException& e) {
            result = e.error();
        } catch (const std::exception& e) {
            result = Error::other(e.what());
        } catch (...) {
            result = Error::other("unknown failure");
        }
        Scheduler::instance().post([promise = std::move(promise), result = std::move(result)]() mutable {
            if (result.index() == 0)
                promise.resolve(std::move(std::get<0>(result)));
            else
                promise.reject(std::move(std::get<1>(result)));
        });
    });
    return future;
}

}  // namespace pulsa
