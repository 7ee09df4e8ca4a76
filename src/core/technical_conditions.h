#pragma once
// The station's technical alarm conditions, in one place: whatever detects a failure raises or
// clears its condition here, and the technical band, the ringing, the journal and pulsa-watch
// read it. A condition is not latched: it ends when its cause is gone. Acknowledging one marks it
// and nothing else (the ringing stops for it); an acknowledged condition stays until it ends.
// Every change is written to stderr and published on changeStream().

#include "stream.h"
#include "technical_condition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pulsa {

struct TechnicalConditionChange {
    enum class What { raised, updated, acknowledged, ended };
    What what = What::raised;
    TechnicalCondition condition;  // as it stands after the change
};

// "raised", "updated", "acknowledged", "ended"
const char* technicalChangeName(TechnicalConditionChange::What what);

class TechnicalConditions {
public:
    TechnicalConditions() = default;
    TechnicalConditions(const TechnicalConditions&) = delete;
    TechnicalConditions& operator=(const TechnicalConditions&) = delete;

    // Raises the condition, dated now. While a condition of the same kind and subject is active,
    // that one is updated instead (its detail and facts; its id, start and acknowledgement stay),
    // and an unchanged one is left alone. Returns the id of the active occurrence.
    std::uint64_t raise(TechnicalCondition condition);
    // Ends the active condition of that kind and subject, dated now; nothing when there is none.
    void clear(TechnicalKind kind, const TechnicalSubject& subject);
    // Acknowledges the active condition of that id; nothing for an ended or acknowledged one.
    void acknowledge(std::uint64_t id);
    // Acknowledges every active condition not yet acknowledged.
    void acknowledgeAll();

    // The journal writer's word, on the UI thread: the journal stopped, with the operating
    // system's reason ("No space left on device"); again with another reason, the line is updated.
    // journalWriting() ends it once a write succeeds again.
    void journalStopped(std::string reason) { raise(journalStoppedCondition(std::move(reason))); }
    void journalWriting() { clear(TechnicalKind::journalStopped, TechnicalSubject::station()); }

    // The active conditions, oldest first.
    const std::vector<TechnicalCondition>& active() const { return m_active; }
    const TechnicalCondition* find(TechnicalKind kind, const TechnicalSubject& subject) const;

    // The active conditions after every change (replay-latest; an empty list at start).
    ReplayStream<std::vector<TechnicalCondition>>& activeStream() { return m_activeStream; }
    // Every change, in order: what the journal records.
    Stream<TechnicalConditionChange>& changeStream() { return m_changeStream; }

private:
    void publish(TechnicalConditionChange::What what, const TechnicalCondition& condition);

    std::vector<TechnicalCondition> m_active;
    ReplayStream<std::vector<TechnicalCondition>> m_activeStream{std::vector<TechnicalCondition>{}};
    Stream<TechnicalConditionChange> m_changeStream;
};

}  // namespace pulsa
