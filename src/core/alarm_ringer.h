#pragma once
// The one process-wide alarm sound: keeps the set of ringing monitor units, plays the sound when a
// unit starts ringing and repeats it every 10 s while any unit still rings. Technical alarm
// conditions ring through it the same way, under ids of their own. Subclasses play it and tell
// whether the station can sound (soundStatusStream).

#include "future.h"
#include "scheduler.h"
#include "sound_status.h"
#include "stream.h"

#include <cstdint>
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

    // The same for a technical alarm condition (its id): a new one sounds at once and restarts the
    // period; the repeats go on while any unit or condition rings.
    void startRingCondition(std::uint64_t conditionId);
    void stopRingCondition(std::uint64_t conditionId);
    const std::vector<std::uint64_t>& ringingConditions() const { return m_ringingConditions; }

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
    bool isRinging() const { return !m_ringingUnits.empty() || !m_ringingConditions.empty(); }

    std::vector<int> m_ringingUnits;
    std::vector<std::uint64_t> m_ringingConditions;
    Timer m_repeatTimer;
    ReplayStream<SoundStatus> m_soundStatusStream;
};

}  // namespace pulsa
