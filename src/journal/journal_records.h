#pragma once
// What the UI thread hands to the journal's writer thread: plain values, moved through the queue.

#include "journal_types.h"

#include "core/models.h"

#include <QJsonObject>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pulsa::journal_detail {

struct EcgBlockItem {
    JournalPatientKey key;
    JournalInstant arrival;
    int sampleRate = 0;
    std::vector<int> samples;
};

struct RatesItem {
    JournalPatientKey key;
    std::int64_t utcMicros = 0;
    std::optional<int> hr;
    std::optional<int> rr;
};

struct EventItem {
    JournalPatientKey key;
    std::int64_t utcMicros = 0;
    std::string kind;
    QJsonObject fields;
};

using Item = std::variant<EcgBlockItem, RatesItem, EventItem>;

struct PatientInfo {
    std::string name;
    std::optional<Species> species;
    std::string serverName;
};

// What an item costs in the bounded queue, in bytes (roughly its memory).
std::size_t itemBytes(const Item& item);

}  // namespace pulsa::journal_detail
