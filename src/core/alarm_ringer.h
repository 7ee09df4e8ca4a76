#pragma once
// The one process-wide alarm sound: keeps the set of ringing monitor units, plays the sound when a
// unit starts ringing and repeats it every 10 s while any unit still rings. Subclasses play it.

#include "future.h"
#include "scheduler.h"

#include <vector>

namespace pulsa {

class AlarmRinger {
public:
    static constexpr Micros kRepeatPeriod = std::chrono::seconds(10);

    virtual ~AlarmRinger() = default;

    void startRingAlarm(int unitId);
    void stopRingAlarm(int unitId);
    // Units currently ringing, in insertion order.
    const std::vector<int>& ringingUnits() const { return m_ringingUnits; }

    // Plays the alarm sound once, without blocking.
    virtual Future<void> playAlarmSound() = 0;

protected:
    void repeatRingAlarm();
    void resetAlarmRepeatTimer();

private:
    std::vector<int> m_ringingUnits;
    Timer m_repeatTimer;
};

}  // namespace pulsa
