#pragma once
// An alarm ringer that plays nothing and counts its plays, for tests and benchmarks.

#include "core/alarm_ringer.h"

namespace pulsa::testing {

class SilentRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override
    {
        ++plays;
        return makeReadyFuture();
    }
    long plays = 0;
};

}  // namespace pulsa::testing
