#pragma once
// Opens the review pages over the station's window: a patient's (from the detail panel, or a row of
// the alarm history) and the ward's alarm history (from the main screen). The pages read the journal
// whose path the central state holder keeps, through one JournalQueries made at the first opening.
// Pages stack: a review page opened from the history covers it, and closing it shows the history
// again as it was.

#include "journal/journal_queries.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace pulsa {

class AlarmHistoryPage;
class CentralPulsaBloc;
class ReviewPage;

class ReviewLauncher {
public:
    explicit ReviewLauncher(CentralPulsaBloc& bloc);
    ~ReviewLauncher();

    ReviewPage* openPatient(QWidget* window, const JournalPatientKey& patient,
                            std::optional<std::int64_t> moment = std::nullopt);
    AlarmHistoryPage* openAlarmHistory(QWidget* window);

    // The queries of the journal the holder names now (made anew when its path changed).
    std::shared_ptr<JournalQueries> journal();

private:
    CentralPulsaBloc& m_bloc;
    std::shared_ptr<JournalQueries> m_journal;
};

}  // namespace pulsa
