#include "technical_alarm_sound.h"

#include <algorithm>

namespace pulsa {

TechnicalAlarmSound::TechnicalAlarmSound(TechnicalConditions& conditions, AlarmRinger& ringer)
    : m_conditions(conditions), m_ringer(ringer)
{
    for (const auto& condition : m_conditions.active())
        ring(condition);
    m_changes =
        m_conditions.changeStream().listen([this](const TechnicalConditionChange& change) { onChange(change); });
    m_soundStatus = m_ringer.soundStatusStream().listen([this](const SoundStatus& status) { onSoundStatus(status); });
}

TechnicalAlarmSound::~TechnicalAlarmSound()
{
    for (auto id : m_ringing)
        m_ringer.stopRingCondition(id);
}

void TechnicalAlarmSound::onChange(const TechnicalConditionChange& change)
{
    switch (change.what) {
        case TechnicalConditionChange::What::raised:
            // Delivered later than raised: it may have been acknowledged or ended meanwhile.
            if (const auto* now = m_conditions.find(change.condition.kind, change.condition.subject);
                now && now->id == change.condition.id)
                ring(*now);
            break;
        case TechnicalConditionChange::What::updated:
            break;
        case TechnicalConditionChange::What::acknowledged:
        case TechnicalConditionChange::What::ended:
            silence(change.condition.id);
            break;
    }
}

void TechnicalAlarmSound::onSoundStatus(const SoundStatus& status)
{
    if (status.isAvailable())
        m_conditions.clear(TechnicalKind::soundUnavailable, TechnicalSubject::station());
    else
        m_conditions.raise(soundUnavailableCondition(status));
}

void TechnicalAlarmSound::ring(const TechnicalCondition& condition)
{
    if (!condition.patientsUnwatched() || condition.acknowledged || !condition.isActive())
        return;
    if (std::find(m_ringing.begin(), m_ringing.end(), condition.id) != m_ringing.end())
        return;
    m_ringing.push_back(condition.id);
    m_ringer.startRingCondition(condition.id);
}

void TechnicalAlarmSound::silence(std::uint64_t id)
{
    if (std::erase(m_ringing, id) > 0)
        m_ringer.stopRingCondition(id);
}

}  // namespace pulsa
