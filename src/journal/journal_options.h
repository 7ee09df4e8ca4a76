#pragma once
// How a journal runs: its file and limits (from JournalSettings) and the pacing of its writer.

#include "journal_settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace pulsa {

struct JournalOptions {
    std::string path;
    int hours = JournalSettings::kDefaultHours;
    std::int64_t maxBytes = std::int64_t(JournalSettings::kDefaultMaxMegabytes) << 20;
    // The queue between the UI thread and the writer holds at most this much; beyond it the oldest
    // records are dropped (counted in the status).
    std::size_t queueBytes = 16u << 20;
    // The writer commits what has arrived this often (crash safety: at most this much is lost,
    // plus the batch being written).
    std::chrono::milliseconds batchInterval{500};
    // Retention runs this often, in small transactions.
    std::chrono::milliseconds maintenanceInterval{10'000};
    // A stopped journal tries to open its file again this often (a disk made free, a folder made
    // writable).
    std::chrono::milliseconds retryInterval{60'000};
    // Wall clock (UTC microseconds) for retention and file names; the system's when empty. Tests
    // inject virtual time here.
    std::function<std::int64_t()> wallClock;

    static JournalOptions from(const JournalSettings& settings);
};

}  // namespace pulsa
