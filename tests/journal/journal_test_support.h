#pragma once
// What the journal tests share: a journal in a temporary folder on virtual time, and a feeder that
// hands it a patient's ECG as a bedside server would (blocks of 16 samples, eight a second).

#include "journal/journal.h"
#include "journal/journal_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

namespace pulsa::journal_test {

// 2024-03-07 03:12:00 UTC.
inline constexpr std::int64_t kT0 = 1709781120LL * 1'000'000;
inline constexpr std::int64_t kSecond = 1'000'000;
inline constexpr int kRate = 128;
inline constexpr int kBlock = 16;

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

}  // namespace pulsa::journal_test
