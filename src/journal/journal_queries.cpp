#include "journal_queries.h"

namespace pulsa {

JournalQueries::JournalQueries(std::string path) : m_state(std::make_shared<State>())
{
    m_state->path = std::move(path);
}

JournalQueries::~JournalQueries()
{
    // The last reference goes on the query thread, after the queries asked before, so the reader's
    // file is closed there and never on the UI thread.
    queryThreadPool().start([state = std::move(m_state)]() mutable { state.reset(); });
}

QThreadPool& JournalQueries::queryThreadPool()
{
    static QThreadPool* pool = newBackgroundThreadPool();
    return *pool;
}

JournalReader& JournalQueries::State::reader()
{
    if (!open)
        open = std::make_unique<JournalReader>(path);
    return *open;
}

}  // namespace pulsa
