#include "technical_conditions.h"

#include <algorithm>
#include <atomic>
#include <iostream>

namespace pulsa {

namespace {

// Ids are unique in the process: the one alarm ringer keys its ringing on them.
std::uint64_t nextConditionId()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

}  // namespace

const char* technicalChangeName(TechnicalConditionChange::What what)
{
    switch (what) {
        case TechnicalConditionChange::What::raised:
            return "raised";
        case TechnicalConditionChange::What::updated:
            return "updated";
        case TechnicalConditionChange::What::acknowledged:
            return "acknowledged";
        case TechnicalConditionChange::What::ended:
            return "ended";
    }
    return "unknown";
}

std::uint64_t TechnicalConditions::raise(TechnicalCondition condition)
{
    auto it = std::find_if(m_active.begin(), m_active.end(), [&](const TechnicalCondition& c) {
        return c.kind == condition.kind && c.subject.sameAs(condition.subject);
    });
    if (it != m_active.end()) {
        condition.id = it->id;
        condition.start = it->start;
        condition.end.reset();
        condition.acknowledged = it->acknowledged;
        if (condition == *it)
            return it->id;
        *it = std::move(condition);
        publish(TechnicalConditionChange::What::updated, *it);
        return it->id;
    }
    condition.id = nextConditionId();
    condition.start = DateTime::now();
    condition.end.reset();
    condition.acknowledged = false;
    m_active.push_back(std::move(condition));
    publish(TechnicalConditionChange::What::raised, m_active.back());
    return m_active.back().id;
}

void TechnicalConditions::clear(TechnicalKind kind, const TechnicalSubject& subject)
{
    auto it = std::find_if(m_active.begin(), m_active.end(),
                           [&](const TechnicalCondition& c) { return c.kind == kind && c.subject.sameAs(subject); });
    if (it == m_active.end())
        return;
    TechnicalCondition ended = std::move(*it);
    m_active.erase(it);
    ended.end = DateTime::now();
    publish(TechnicalConditionChange::What::ended, ended);
}

void TechnicalConditions::acknowledge(std::uint64_t id)
{
    auto it = std::find_if(m_active.begin(), m_active.end(), [&](const TechnicalCondition& c) { return c.id == id; });
    if (it == m_active.end() || it->acknowledged)
        return;
    it->acknowledged = true;
    publish(TechnicalConditionChange::What::acknowledged, *it);
}

void TechnicalConditions::acknowledgeAll()
{
    std::vector<std::uint64_t> ids;
    for (const auto& c : m_active)
        if (!c.acknowledged)
            ids.push_back(c.id);
    for (auto id : ids)
        acknowledge(id);
}

const TechnicalCondition* TechnicalConditions::find(TechnicalKind kind, const TechnicalSubject& subject) const
{
    auto it = std::find_if(m_active.begin(), m_active.end(),
                           [&](const TechnicalCondition& c) { return c.kind == kind && c.subject.sameAs(subject); });
    return it == m_active.end() ? nullptr : &*it;
}

void TechnicalConditions::publish(TechnicalConditionChange::What what, const TechnicalCondition& condition)
{
    std::cerr << "technical alarm " << technicalChangeName(what) << ": " << condition.describe() << '\n';
    m_changeStream.add(TechnicalConditionChange{what, condition});
    m_activeStream.add(m_active);
}

}  // namespace pulsa
