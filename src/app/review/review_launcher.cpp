#include "review_launcher.h"

#include "alarm_history_page.h"
#include "review_page.h"

#include "app/central_pulsa_bloc.h"
#include "app/ecg_viewer.h"

namespace pulsa {

ReviewLauncher::ReviewLauncher(CentralPulsaBloc& bloc) : m_bloc(bloc) {}

ReviewLauncher::~ReviewLauncher() = default;

std::shared_ptr<JournalQueries> ReviewLauncher::journal()
{
    const std::string path = m_bloc.journalPath().toStdString();
    if (!m_journal || m_journal->path() != path)
        m_journal = std::make_shared<JournalQueries>(path);
    return m_journal;
}

ReviewPage* ReviewLauncher::openPatient(QWidget* window, const JournalPatientKey& patient,
                                        std::optional<std::int64_t> moment)
{
    auto* page = new ReviewPage(m_bloc, journal(), patient, moment);
    EcgViewer::showAsPage(page, window);
    return page;
}

AlarmHistoryPage* ReviewLauncher::openAlarmHistory(QWidget* window)
{
    auto* page = new AlarmHistoryPage(journal());
    QPointer<QWidget> host(window);
    page->setReviewOpener([this, host](const JournalPatientKey& patient, std::int64_t utc) {
        if (host)
            openPatient(host, patient, utc);
    });
    EcgViewer::showAsPage(page, window);
    return page;
}

}  // namespace pulsa
