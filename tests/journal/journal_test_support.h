#pragma once
// What the journal tests share: a journal in a temporary folder on virtual time, and a feeder that
// hands it a patient's ECG as a bedside server would (blocks of 16 samples, eight a second).

#include "journal/journal.h"
#include "journal/journal_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace pulsa::journal_test {

// 2024-03-07 03:12:00 UTC.
inline constexpr std::int64_t kT0 = 1709781120LL * 1'000'000;
inline constexpr std::int64_t kSecond = 1'000'000;
inline constexpr int kRate = 128;
inline constexpr int kBlock = 16;
// The end of a range that holds everything: far later than any data, yet room for the look-back
// the queries add to a range's end.
inline constexpr std::int64_t kForever = std::int64_t(1) << 60;

// Two patients of the same id on two servers.
inline const JournalPatientKey kCoco{"10.0.0.5:50051", "P1"};
inline const JournalPatientKey kNabi{"10.0.0.6:50051", "P1"};

// The samples of pieces read back, in order.
inline std::vector<int> allSamples(const std::vector<EcgPiece>& pieces)
{
    std::vector<int> out;
    for (const EcgPiece& p : pieces)
        out.insert(out.end(), p.samples.begin(), p.samples.end());
    return out;
}

// A recognisable waveform with noise (so it compresses like a real one): sample n of a stream.
inline int sampleValue(std::int64_t n, int seed = 0)
{
    std::uint64_t h = std::uint64_t(n) * 0x9E3779B97F4A7C15ull + std::uint64_t(seed);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<int>(std::lround(800 * std::sin(double(n) / 9.0 + seed))) + int(h % 41) - 20 + seed;
}

struct JournalFixture {
    QTemporaryDir dir;
    std::string path;
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(kT0);

    JournalFixture() : path(dir.filePath(QStringLiteral("journal/journal.sqlite")).toStdString()) {}

    JournalOptions options() const
    {
        JournalOptions o;
        o.path = path;
        o.wallClock = [clock = now] { return clock->load(); };
        o.maintenanceInterval = std::chrono::hours(1);  // retention only when a test asks
        return o;
    }
};

// Feeds one patient's ECG: the wall and monotonic clocks of arrival are the feeder's own, so a
// test can make the stream stall, lose samples or see the wall clock step.
struct EcgFeeder {
    Journal& journal;
    JournalPatientKey key;
    std::int64_t wall = kT0;  // arrival times of the next block
    std::int64_t mono = 5'000 * kSecond;
    std::int64_t sent = 0;  // samples handed in
    int seed = 0;

    // `seconds` of blocks arriving on time.
    void run(double seconds)
    {
        const int blocks = int(std::lround(seconds * kRate / kBlock));
        for (int b = 0; b < blocks; ++b) {
            wall += kSecond * kBlock / kRate;
            mono += kSecond * kBlock / kRate;
            block();
        }
    }
    void block()
    {
        std::vector<int> samples(kBlock);
        for (int i = 0; i < kBlock; ++i)
            samples[std::size_t(i)] = sampleValue(sent + i, seed);
        sent += kBlock;
        journal.ecgBlock(key, {wall, mono}, kRate, std::move(samples));
    }
    // Time passes with no block arriving (samples lost or the stream silent).
    void pause(double seconds)
    {
        wall += std::int64_t(seconds * kSecond);
        mono += std::int64_t(seconds * kSecond);
    }
};

// A program's run: its exit status (-1 when it crashed), standard output by line, standard error.
struct ToolRun {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// Runs a program to its end (a minute at most) in UTC and a plain UTF-8 locale.
inline ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
    ToolRun r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.errors = QString::fromUtf8(process.readAllStandardError());
    return r;
}

#ifdef PULSA_JOURNAL_PROGRAM
inline ToolRun tool(const QStringList& arguments)
{
    return run(QStringLiteral(PULSA_JOURNAL_PROGRAM), arguments);
}
#endif

// A small file system of its own (root only; tmpfs), unmounted at the end.
struct ScratchMount {
    QTemporaryDir dir;
    bool mounted = false;
    explicit ScratchMount(const char* options)
    {
        mounted = ::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, options) == 0;
    }
    void remountReadOnly()
    {
        ::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
    }
    ~ScratchMount()
    {
        if (mounted)
            ::umount2(dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    std::string file() const { return dir.filePath(QStringLiteral("journal.sqlite")).toStdString(); }
};

// SQLite's own check of the whole file: "ok" when it is sound.
inline std::string integrityCheck(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string result = "no answer";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return result;
}

inline QJsonObject json(const QString& line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

}  // namespace pulsa::journal_test
