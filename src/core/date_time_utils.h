#pragma once
// Text forms of date-times shown on screens, in reports and in file names. Fields are read as the
// date-time holds them: local fields for a local value, UTC fields for a UTC value.

#include "date_time.h"

#include <string>

namespace pulsa::DateTimeUtils {

// Decimal text of n, left-padded with "0" to at least two characters (5 -> "05", 123 -> "123").
std::string addPad(int n);

// "2021-03-04 05:06:07": the year unpadded, every other field two digits, hours 0-23.
std::string toBasicFormat(const DateTime& t);

// "03-04 05:06": month, day, hour and minute; no year, no seconds.
std::string toBasicFormatWithoutSeconds(const DateTime& t);

// Short form of t relative to now: "05:06:07" when t's calendar day started less than a day
// before now, "03-04 05:06:07" up to 364 days, the full toBasicFormat beyond that.
std::string toSimpleString(const DateTime& t, const DateTime& now);
// Same, relative to DateTime::now().
std::string toSimpleString(const DateTime& t);

}  // namespace pulsa::DateTimeUtils
