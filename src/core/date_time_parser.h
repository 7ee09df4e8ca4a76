#pragma once
// Parser for the ISO 8601 date-time texts the bedside servers send (admission dates, record times).

#include "date_time.h"

#include <string_view>

namespace pulsa {

// Accepts a calendar date (year of 4-6 digits with optional sign, month, day; dashes optional),
// optionally followed by "T" or a blank and a time hh[[:]mm[[:]ss[(.|,)fraction]]], optionally
// followed by a zone "Z"/"z" or +hh[[:]mm] / -hh[[:]mm] (an optional blank before the zone). The
// whole text must match. With a zone the result is the UTC instant; without one it is local time of
// this machine. Throws PulsaException with a format error for any other text, and for texts of that
// shape that name no real time (month 13, 31 February, hour 24, zone +24:00, ...).
DateTime parseDateTime(std::string_view text);

}  // namespace pulsa
