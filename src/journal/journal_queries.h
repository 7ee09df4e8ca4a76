#pragma once
// Journal queries for the UI thread, which never waits on the disk: each query runs on the journal's
// query thread (one thread below the UI thread's priority, shared by every JournalQueries of the
// process) with a JournalReader of the file, and its answer or failure settles a Future on the UI
// thread. Queries run one at a time in the order asked. The reader is opened at the first query and
// again after any failure, so a journal that appears later (a station's first minutes) or is set
// aside and started anew (a damaged file) is found again.

#include "journal_reader.h"

#include "core/background_work.h"
#include "core/future.h"

#include <QThreadPool>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace pulsa {

class JournalQueries {
public:
    explicit JournalQueries(std::string path);
    // Closes the reader on the query thread; never waits. Answers still to come are delivered to
    // whoever holds their futures.
    ~JournalQueries();
    JournalQueries(const JournalQueries&) = delete;
    JournalQueries& operator=(const JournalQueries&) = delete;

    const std::string& path() const { return m_state->path; }

    // Runs work(reader) on the query thread. work must be copyable and hold copies only: it runs
    // after the caller has moved on. A PulsaException it throws (or the reader's opening throws)
    // fails the future with its error.
    template <class Work, class T = std::invoke_result_t<Work&, JournalReader&>>
    Future<T> run(Work work)
    {
        return runOnPool(queryThreadPool(), [state = m_state, work = std::move(work)]() mutable -> T {
            try {
                return work(state->reader());
            } catch (...) {
                state->open.reset();
                throw;
            }
        });
    }

    // The query thread (tests and benchmarks wait on it).
    static QThreadPool& queryThreadPool();

private:
    // Used on the query thread only.
    struct State {
        std::string path;
        std::unique_ptr<JournalReader> open;

        // The open reader, opened now when there is none.
        JournalReader& reader();
    };

    std::shared_ptr<State> m_state;
};

}  // namespace pulsa
