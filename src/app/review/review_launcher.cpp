#include "review_launcher.h"

#include "alarm_history_page.h"
#include "review_page.h"

#include "app/central_pulsa_bloc.h"
#include "app/full_window_page.h"

#include <QTableView>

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
    FullWindowPage::showAsPage(page, window);
    return page;
}

AlarmHistoryPage* ReviewLauncher::openAlarmHistory(QWidget* window)
{
    auto* page = new AlarmHistoryPage(journal());
    QPointer<QWidget> host(window);
    QPointer<AlarmHistoryPage> history(page);
    page->setReviewOpener([this, host, history](const JournalPatientKey& patient, std::int64_t utc) {
        if (!host)
            return;
        ReviewPage* review = openPatient(host, patient, utc);
        // Back from the review, the keyboard is where it was in the list.
        QObject::connect(review, &ReviewPage::closed, history, [history] {
            if (history)
                history->table()->setFocus(Qt::OtherFocusReason);
        });
    });
    FullWindowPage::showAsPage(page, window);
    return page;
}

}  // namespace pulsa
