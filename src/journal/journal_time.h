#pragma once
// How the journal's times read: local time as it was at that moment, with its offset, so two
// moments an hour apart across a change to daylight saving time never read alike.

#include <cstdint>
#include <string>

namespace pulsa {

// "2024-03-07T03:12:00.125+09:00" (milliseconds, the offset in force then).
std::string journalTimeText(std::int64_t utcMicros, int utcOffsetSeconds);
// The same with this machine's time zone's offset at that moment.
std::string journalLocalTimeText(std::int64_t utcMicros);

}  // namespace pulsa
