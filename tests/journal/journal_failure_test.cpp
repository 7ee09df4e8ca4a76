// A journal that cannot write: damaged, foreign and newer files are set aside and a new journal is
// started; a read-only folder and a full disk stop it with the system's message while the caller's
// calls still return at once. And a writer killed at any moment leaves a file that opens, passes
// SQLite's integrity check and has lost at most the last two seconds.
#include "journal_test_support.h"

#include "journal/journal_events.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

using namespace pulsa;
using namespace pulsa::journal_test;

namespace {

// Puts the journal in front of a bad file, a file system that refuses writes, or a sudden kill,
// then judges it by its status, the files left in the folder and what a reader gets back. The
// helpers here run SQL on a file and take the status after a flush, so the checks see the outcome
// of the records handed in. The crash test starts this same program again as a writer, with path
// and mode passed in the environment. It reads the times the writer prints, kills it and compares
// the last time with the end of the stored ECG.
void runSql(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Flushes first, so the status covers records still waiting in the queue. The result of the flush
// is left unread because callers use this for a stopped journal as well as a running one.
JournalStatus settledStatus(Journal& journal)
{
    journal.flush();
    return journal.status();
}

// One unusable file found at the journal's path. The reason has to appear twice: in the status
// message and in the name the old file gets.
struct BadFileCase {
    const char* name;
    const char* reason;  // in the name the file is set aside under
    std::function<void(const std::string&)> make;
};

class JournalBadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(JournalBadFileTest, IsSetAsideAndANewJournalStarted)
{
    JournalFixture f;
    // The bad file has to be in place before the journal opens, so its folder is made here.
    std::filesystem::create_directories(std::filesystem::path(f.path).parent_path());
    GetParam().make(f.path);
    {
        Journal journal(f.options());
        EcgFeeder{journal, kCoco}.run(2);
        const JournalStatus status = settledStatus(journal);
        // The journal is running and still has a message: it tells of the file set aside, so a
        // message alone does not mean that writing stopped.
        EXPECT_EQ(status.state, JournalStatus::State::running) << status.message;
        EXPECT_NE(status.message.find(GetParam().reason), std::string::npos) << status.message;
    }
    const QStringList aside = QDir(QString::fromStdString(std::filesystem::path(f.path).parent_path()))
                                  .entryList({QStringLiteral("journal.sqlite.%1-*").arg(GetParam().reason)});
    // Exactly one match means the old file was kept, and set aside only once.
    EXPECT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    JournalReader reader(f.path);
    EXPECT_EQ(reader.ecg(kCoco, kT0, kT0 + 10 * kSecond).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalBadFileTest,
    ::testing::Values(BadFileCase{"garbage", "damaged",
                                  [](const std::string& path) {
                                      // 8192 bytes of x lack the header that every SQLite database
                                      // starts with.
                                      QFile file(QString::fromStdString(path));
                                      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                      file.write(QByteArray(8192, 'x'));
                                  }},
                      BadFileCase{"foreign", "foreign",
                                  [](const std::string& path) {
                                      // A valid SQLite database with a table of its own. It sets
                                      // no application_id, which therefore stays at SQLite's
                                      // default of 0.
                                      runSql(path, "CREATE TABLE invoices(id INTEGER PRIMARY KEY, total REAL)");
                                  }},
                      BadFileCase{"newer", "newer",
                                  [](const std::string& path) {
                                      // Unlike the foreign case this file sets an application_id,
                                      // and its user_version of 99 is what has to be reported as
                                      // newer.
                                      runSql(path,
                                             "CREATE TABLE future(x); PRAGMA application_id = 1347179338; "
                                             "PRAGMA user_version = 99");
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalFailureTest, AReadOnlyFolderStopsTheJournalWithTheSystemsMessage)
{
    ScratchMount scratch("size=1m,mode=0700");
    if (!scratch.mounted)
        GTEST_SKIP() << "mounting a file system needs root";
    // Done before the journal is constructed, so it meets the read-only folder from its first
    // access.
    scratch.remountReadOnly();
    JournalOptions options;
    options.path = scratch.file();
    Journal journal(options);
    EcgFeeder{journal, kCoco}.run(1);
    const JournalStatus status = settledStatus(journal);
    EXPECT_EQ(status.state, JournalStatus::State::stopped);
    EXPECT_NE(status.message.find("Read-only file system"), std::string::npos) << status.message;
    // The second of ECG was accepted by the calls and has to show up as dropped, not vanish
    // uncounted.
    EXPECT_GT(status.droppedRecords, 0u);
}

TEST(JournalFailureTest, AFullDiskStopsTheJournalAndTheCallerKeepsGoing)
{
    ScratchMount scratch("size=384k,mode=0700");
    if (!scratch.mounted)
        GTEST_SKIP() << "mounting a file system needs root";
    JournalOptions options;
    options.path = scratch.file();
    options.batchInterval = std::chrono::milliseconds(20);
    Journal journal(options);
    EcgFeeder feed{journal, kCoco};
    // Feeds one second per turn until the disk is full. The bound of 600 turns makes a journal
    // that fails to stop end in a failed check instead of an endless loop.
    for (int s = 0; s < 600 && journal.status().state != JournalStatus::State::stopped; ++s) {
        const auto before = std::chrono::steady_clock::now();
        feed.run(1);
        // Handing in a second of ECG never waits on the disk.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
        // Stays outside the timed part, because a flush waits for the writer while handing in must
        // not.
        journal.flush();
    }
    const JournalStatus status = journal.status();
    EXPECT_EQ(status.state, JournalStatus::State::stopped);
    // Either wording is accepted: SQLite reports a full database or disk in its own words, the
    // system says that no space is left.
    EXPECT_TRUE(status.message.find("full") != std::string::npos ||
                status.message.find("No space left") != std::string::npos)
        << status.message;
    feed.run(1);  // still taken, and counted as not kept
    // Compared with the status taken before the extra second. There is no flush in between, so the
    // count must already have risen when the calls return.
    EXPECT_GT(journal.status().droppedRecords, status.droppedRecords);
}

// The writer of the crash test: runs only when started by it (the path in the environment), hands
// in four patients' ECG on real time and prints the arrival time of each second it handed in.
TEST(JournalCrashChild, Write)
{
    const QByteArray path = qgetenv("PULSA_JOURNAL_CRASH_PATH");
    if (path.isEmpty())
        GTEST_SKIP() << "started by JournalCrashTest only";
    const QByteArray mode = qgetenv("PULSA_JOURNAL_CRASH_MODE");
    JournalOptions options;
    options.path = path.toStdString();
    options.hours = 1;
    // Outside retention mode maintenance is ten seconds away, while the kill comes about 0.9 + 3.3
    // = 4.2 s after the first block at the latest.
    options.maintenanceInterval = std::chrono::milliseconds(mode == "retention" ? 0 : 10'000);
    // 64 patients hand in sixteen times the ECG of four, so the database and its write-ahead log
    // grow much faster.
    const int patients = mode == "checkpoint" ? 64 : 4;
    Journal journal(options);
    using namespace std::chrono;
    const auto wallNow = [] { return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count(); };
    const auto monoNow = [] { return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count(); };
    if (mode == "retention") {
        // Two hours ago: all of it is removed, a few hundred rows a transaction, while the test runs.
        const std::int64_t old = wallNow() - 2 * 3600 * kSecond;
        // The events lie 1 ms apart and span 40 s, so even the newest is far older than the one
        // hour kept.
        for (int i = 0; i < 40000; ++i)
            journal.event(kCoco, DateTime(old + i * 1000, false), journal_events::kSnoozeEnded);
        // The old rows must be handed over to the file before the first time is printed, since the
        // parent counts its delay from that line.
        journal.flush();
    }
    std::vector<int> samples(kBlock, 100);
    // Has no end of its own: the process runs until the parent kills it.
    for (int tick = 0;; ++tick) {
        const JournalInstant arrival{wallNow(), monoNow()};
        for (int p = 0; p < patients; ++p)
            journal.ecgBlock({"10.0.0.5:50051", "P" + std::to_string(p)}, arrival, kRate, samples);
        // Eight ticks of 125 ms make a second, so ticks 7, 15, 23 and so on print, after their
        // blocks were handed in.
        if (tick % 8 == 7)
            std::printf("%lld\n", static_cast<long long>(arrival.utcMicros));
        // Standard output is a pipe here and would be buffered in the process; unflushed lines
        // would be lost with the kill.
        std::fflush(stdout);
        std::this_thread::sleep_for(milliseconds(125));
    }
}

// The mode selects the writer's load. The delay counts from the first printed second, not from the
// start of the process, so slow start-up does not shift it.
struct CrashCase {
    const char* mode;
    int killAfterMs;
};

class JournalCrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(JournalCrashTest, AKilledWriterLosesAtMostTwoSeconds)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("journal.sqlite")).toStdString();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSA_JOURNAL_CRASH_PATH"), QString::fromStdString(path));
    env.insert(QStringLiteral("PULSA_JOURNAL_CRASH_MODE"), QString::fromLatin1(GetParam().mode));
    child.setProcessEnvironment(env);
    // The filter limits the second run to the writer test, which keeps it from starting crash
    // tests of its own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=JournalCrashChild.Write")});
    ASSERT_TRUE(child.waitForStarted());
    // Wait for the first second handed in, then let it run for the case's time and kill it.
    QString output;
    // The test framework prints to the same stream, so only lines made up of digits alone count as
    // times.
    const QRegularExpression handedIn(QStringLiteral("^\\d+$"), QRegularExpression::MultilineOption);
    // Ends when a time has arrived or when 20 s pass without output; the check below tells the two
    // apart.
    while (!output.contains(handedIn) && child.waitForReadyRead(20000))
        output += QString::fromLatin1(child.readAllStandardOutput());
    ASSERT_TRUE(output.contains(handedIn)) << output.toStdString();
    QThread::msleep(static_cast<unsigned long>(GetParam().killAfterMs));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The process has to be gone before its last output is collected and its file is opened.
    child.waitForFinished();
    output += QString::fromLatin1(child.readAllStandardOutput());
    std::int64_t lastHandedIn = 0;
    // Later matches overwrite earlier ones, which leaves the last time printed.
    for (auto it = handedIn.globalMatch(output); it.hasNext();)
        lastHandedIn = it.next().captured().toLongLong();

    EXPECT_EQ(integrityCheck(path), "ok");
    JournalReader reader(path);
    const std::vector<EcgPiece> kept = reader.ecg({"10.0.0.5:50051", "P0"}, 0, INT64_MAX / 2);
    ASSERT_FALSE(kept.empty());
    // A lower bound only, as blocks handed in after the last printed time may be stored too. If
    // the last time is second 10, the ECG must reach at least second 8.
    EXPECT_GE(kept.back().endUtc(), lastHandedIn - 2 * kSecond);
}

INSTANTIATE_TEST_SUITE_P(Moments, JournalCrashTest,
                         ::testing::Values(CrashCase{"batch", 1300}, CrashCase{"batch", 2740},
                                           CrashCase{"retention", 900}, CrashCase{"retention", 2100},
                                           CrashCase{"checkpoint", 1700}, CrashCase{"checkpoint", 3300}),
                         [](const auto& info) {
                             // Each mode occurs twice, so the delay is needed to keep names
                             // unique, as in batch_1300 and batch_2740.
                             return std::string(info.param.mode) + "_" + std::to_string(info.param.killAfterMs);
                         });

}  // namespace
