#include "alarm_ringer.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace pulsa {

void AlarmRinger::startRingAlarm(int unitId)
{
    if (std::find(m_ringingUnits.begin(), m_ringingUnits.end(), unitId) != m_ringingUnits.end())
        return;
    m_ringingUnits.push_back(unitId);
    repeatRingAlarm();
}

void AlarmRinger::stopRingAlarm(int unitId)
{
    // A sound already playing plays to its end; the pending repeat lapses if nobody rings then.
    std::erase(m_ringingUnits, unitId);
}

void AlarmRinger::startRingCondition(std::uint64_t conditionId)
{
    if (std::find(m_ringingConditions.begin(), m_ringingConditions.end(), conditionId) != m_ringingConditions.end())
        return;
    m_ringingConditions.push_back(conditionId);
    repeatRingAlarm();
}

void AlarmRinger::stopRingCondition(std::uint64_t conditionId)
{
    std::erase(m_ringingConditions, conditionId);
}

void AlarmRinger::repeatRingAlarm()
{
    // The sound is started without waiting for it. A failing play must never stop the repeats: the
    // next one simply tries again.
    try {
        Future<void> played = playAlarmSound();
        if (played.isValid()) {
            played.then([] {},
                        [](const Error& error) { std::cerr << "alarm sound failed: " << error.toString() << '\n'; });
        }
    } catch (const std::exception& e) {
        std::cerr << "alarm sound failed: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "alarm sound failed\n";
    }
    resetAlarmRepeatTimer();
}

void AlarmRinger::reportSoundStatus(const SoundStatus& status)
{
    if (m_soundStatusStream.value() == status)
        return;
    std::cerr << status.describe() << '\n';
    m_soundStatusStream.add(status);
}

void AlarmRinger::resetAlarmRepeatTimer()
{
    m_repeatTimer.start(kRepeatPeriod, [this] {
        if (isRinging())
            repeatRingAlarm();
    });
}

}  // namespace pulsa
