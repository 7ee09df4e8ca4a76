#pragma once
// Joins the technical alarm conditions to the station's one alarm ringer, both ways: the ringer's
// sound status becomes the "alarm sound unavailable" condition (with its reason), and every
// condition in which patients are not watched rings, with the ringer's usual tone and repeat, from
// its start until it is acknowledged or ends. Patients' own alarms ring as before beside it.

#include "alarm_ringer.h"
#include "technical_conditions.h"

#include <cstdint>
#include <vector>

namespace pulsa {

class TechnicalAlarmSound {
public:
    // Both outlive this object. Conditions already active and not acknowledged ring at once.
    TechnicalAlarmSound(TechnicalConditions& conditions, AlarmRinger& ringer);
    // Stops the ringing it started.
    ~TechnicalAlarmSound();
    TechnicalAlarmSound(const TechnicalAlarmSound&) = delete;
    TechnicalAlarmSound& operator=(const TechnicalAlarmSound&) = delete;

private:
    void onChange(const TechnicalConditionChange& change);
    void onSoundStatus(const SoundStatus& status);
    void ring(const TechnicalCondition& condition);
    void silence(std::uint64_t id);

    TechnicalConditions& m_conditions;
    AlarmRinger& m_ringer;
    std::vector<std::uint64_t> m_ringing;
    Subscription m_changes;
    Subscription m_soundStatus;
};

}  // namespace pulsa
