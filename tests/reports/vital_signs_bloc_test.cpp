// The report hand-off: built on the report thread, written into the folder, the busy flag around it.
#include "report_test_support.h"

#include "reports/background_task.h"
#include "reports/vital_signs_bloc.h"

#include "core/error.h"
#include "manual_scheduler.h"
#include "scoped_time_zone.h"

#include <QDir>
#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace pulsa;
using namespace pulsa::test_support;

namespace {

class VitalSignsBlocTest : public ::testing::Test {
protected:
    void finishReports() { finishReportWork(sched); }

    ScopedTimeZone m_zone{"Asia/Seoul"};
    ScopedManualScheduler sched;  // wall clock 2024-03-07 00:00:00 UTC
    VitalSignsBloc bloc;
    std::vector<bool> busy;
    // Declared last so that it is destroyed first: the callback writes to busy, and the stream
    // belongs to bloc, so both must outlive the subscription.
    Subscription busySubscription = bloc.reportBusyStream().listen([this](const bool& b) { busy.push_back(b); });
};

}  // namespace

TEST_F(VitalSignsBlocTest, FileNameIsThePatientAndTheLocalTimeNow)
{
    // Seoul is nine hours ahead of UTC, so the scheduler's midnight reads 09:00:00 in the name.
    EXPECT_EQ(VitalSignsBloc::buildFileName(patient("Coco")), QStringLiteral("Coco_2024-03-07 09:00:00.pdf"));
}

TEST_F(VitalSignsBlocTest, SaveBuildsOffTheUiThreadAndWritesIntoTheFolder)
{
    QTemporaryDir folder;
    auto saved = bloc.saveVitalSignsPdf(patient("Coco"), newestFirst(17), folder.path());
    // The result is settled only when the scheduler runs on this thread, so this holds even if the
    // report thread is already done.
    EXPECT_FALSE(saved.isReady());
    finishReports();
    ASSERT_TRUE(saved.hasValue()) << saved.error().toString();
    EXPECT_EQ(saved.value(), folder.path() + QStringLiteral("/Coco_2024-03-07 09:00:00.pdf"));
    QFile file(saved.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(PdfFile(file.readAll()).pages(), 2);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST_F(VitalSignsBlocTest, ReportIsBuiltOnAnotherThreadBelowTheUiThreadsPriority)
{
    // The document is built where the report thread runs: the UI thread is free meanwhile.
    QThread* builtOn = nullptr;
    int niceness = 0;
    // The task captures locals by reference, so it has to finish before this test returns, and the
    // values may be read only after finishReports().
    auto future = runInBackground([&] {
        builtOn = QThread::currentThread();
#ifdef Q_OS_LINUX
        // Linux keeps a nice value for each thread, so passing the thread id reads the worker's
        // own value. A higher number means a lower priority.
        niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
        return 1;
    });
    finishReports();
    ASSERT_TRUE(future.hasValue());
    // Without this check, a task that never ran would leave a null pointer that still differs from
    // the current thread.
    EXPECT_NE(builtOn, nullptr);
    EXPECT_NE(builtOn, QThread::currentThread());
#ifdef Q_OS_LINUX
    EXPECT_GT(niceness, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
#endif
}

TEST_F(VitalSignsBlocTest, FailuresWriteNothingAndEndTheBusyFlag)
{
    const ReadOnlyFolder readOnly;
    auto denied = bloc.saveVitalSignsPdf(patient(), newestFirst(3), readOnly.path());
    finishReports();
    ASSERT_TRUE(denied.hasError());
    EXPECT_EQ(denied.error().kind, Error::Kind::FileSystem);
    // The first letter is left out so that either capitalisation of the system's message matches.
    EXPECT_NE(denied.error().message.find("ermission denied"), std::string::npos) << denied.error().message;

    QTemporaryDir folder;
    auto empty = bloc.saveVitalSignsPdf(patient(), {}, folder.path());
    finishReports();
    ASSERT_TRUE(empty.hasError());
    EXPECT_EQ(empty.error().kind, Error::Kind::InvalidArgument);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    // Each failed save adds its own true and false. Draining between the two saves keeps the pairs
    // from interleaving.
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}));
}
