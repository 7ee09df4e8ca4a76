// Journal queries off the UI thread: answers and failures come back as futures settled on the UI
// thread, and a journal that could not be opened is opened again by the next query.
#include "journal_test_support.h"

#include "journal/journal_queries.h"
#include "manual_scheduler.h"

#include <thread>

using namespace pulsa;
using namespace pulsa::journal_test;

namespace {

template <class T>
Future<T> settled(ManualScheduler& sched, Future<T> future)
{
    JournalQueries::queryThreadPool().waitForDone();
    sched.runPending();
    return future;
}

}  // namespace

TEST(JournalQueriesTest, RunsOnTheQueryThreadAndOpensAJournalThatAppearedAfterAFailure)
{
    ScopedManualScheduler sched;
    JournalFixture f;
    JournalQueries queries(f.path);
    const std::thread::id ui = std::this_thread::get_id();

    // No journal yet (a station's first minutes): the query fails with the system's reason.
    Future<std::size_t> missing =
        settled(sched, queries.run([](JournalReader& reader) { return reader.patients().size(); }));
    ASSERT_TRUE(missing.hasError());
    EXPECT_EQ(missing.error().kind, Error::Kind::FileSystem);

    {
        Journal journal(f.options());
        journal.patient(kCoco, "Coco", Species::canine, "Ward A");
        EcgFeeder{journal, kCoco}.run(2);
        ASSERT_TRUE(journal.flush());
    }
    Future<std::pair<std::size_t, bool>> found = settled(sched, queries.run([ui](JournalReader& reader) {
        return std::make_pair(reader.patients().size(), std::this_thread::get_id() != ui);
    }));
    ASSERT_TRUE(found.hasValue()) << found.error().toString();
    EXPECT_EQ(found.value(), std::make_pair(std::size_t(1), true));
}
