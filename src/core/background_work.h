#pragma once
// Runs a piece of work on a background pool and settles its Future on the UI thread. The work gets
// only what it captured (copies); its result or failure is handed back through Scheduler::post, so
// the promise is touched on the UI thread alone. The report thread and the journal's query thread
// both hand their answers back this way.

#include "background_threads.h"
#include "error.h"
#include "future.h"
#include "scheduler.h"

#include <QThreadPool>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace pulsa {

template <class Work, class T = std::invoke_result_t<Work>>
Future<T> runOnPool(QThreadPool& pool, Work work)
{
    Promise<T> promise;
    Future<T> future = promise.future();
    pool.start([work = std::move(work), promise = std::move(promise)]() mutable {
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
