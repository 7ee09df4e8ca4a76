#pragma once
// The one process-wide alarm sound: keeps the set of ringing monitor units, plays the sound when a
// unit starts ringing and repeats it every 10 s while any unit still rings. Subclasses play it and
// tell whether the station can sound (soundStatusStream).

#include "future.h"
#include "scheduler.h"
#include "sound_status.h"
#include "stream.h"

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

    // Whether the alarm sound can be heard, as last found out (no value: not checked yet).
    ReplayStream<SoundStatus>& soundStatusStream() { return m_soundStatusStream; }

protected:
    void repeatRingAlarm();
    void resetAlarmRepeatTimer();
    // Publishes a changed status and writes it to stderr; an unchanged one is dropped.
    void reportSoundStatus(const SoundStatus& status);

private:
    std::vector<int> m_ringingUnits;
    Timer m_repeatTimer;
    ReplayStream<SoundStatus> m_soundStatusStream;
};

}  // namespace pulsa
