#include "pulsa_app.h"

#include "central_pulsa_bloc.h"
#include "central_pulsa_strings.h"
#include "confirm_dialog.h"
#include "monitor_page.h"
#include "updater.h"

#include "core/technical_conditions.h"

#include "journal/journal_events.h"
#include "journal/journal_settings.h"
#include "journal_link/registry_journal.h"

#include <QCloseEvent>
#include <QDebug>
#include <QNetworkInformation>
#include <QPointer>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace pulsa {

PulsaApp::PulsaApp(QWidget* home, QWidget* parent) : QWidget(parent), m_home(home)
{
    setObjectName(QStringLiteral("pulsaApp"));
    setWindowTitle(QStringLiteral("Central Pulsa"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(home);
    resize(1280, 800);
}

void PulsaApp::closeWithoutAsking()
{
    m_closeConfirmed = true;
    close();
}

void PulsaApp::closeEvent(QCloseEvent* event)
{
    const int watched = m_watchedPatients ? m_watchedPatients() : 0;
    if (m_closeConfirmed || watched == 0) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_closeQuestion)
        return;
    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    auto answer = ConfirmDialog::ask(this, strings.closeStation(), strings.buildCloseWarning(watched), strings.close());
    m_closeQuestion = findChildren<ConfirmDialog*>().value(0);
    answer.then(
        [self = QPointer<PulsaApp>(this)](bool confirmed) {
            if (!self)
                return;
            self->m_closeQuestion = nullptr;
            if (confirmed)
                self->closeWithoutAsking();
        },
        [](const Error&) {});
}

MyApp::MyApp() : m_bloc(std::make_unique<CentralPulsaBloc>())
{
    m_bloc->setJournalPath(readJournalSettings(QSettings()).path);
    m_page = new MonitorPage(*m_bloc);
    m_updater = new Updater(m_page);
    m_window = std::make_unique<PulsaApp>(m_updater);
    CentralPulsaBloc* bloc = m_bloc.get();
    m_window->setWatchedPatients([bloc] {
        const auto units = bloc->monitorUnits();
        return int(std::count_if(units.begin(), units.end(), [](const auto& u) { return !u->isNotConnected(); }));
    });
    // When the ward PC's own network comes back (its cable, or the network coming up after the
    // session at a start), the servers that wait are tried at once rather than after the rest of
    // their back-off (up to 4 s). Without the system's network information (no network manager)
    // the back-off alone brings them back.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, m_window.get(),
                         [bloc](QNetworkInformation::Reachability reachability) {
                             using R = QNetworkInformation::Reachability;
                             if (reachability == R::Local || reachability == R::Site || reachability == R::Online) {
                                 qDebug() << "network reachable again: trying the servers that wait";
                                 bloc->retryRememberedServersNow();
                             }
                         });
    }
}

MyApp::MyApp(const JournalOptions& journal) : MyApp()
{
    m_journal = std::make_unique<RegistryJournal>(*m_bloc, journal);
    // The review pages read the journal this station writes, wherever its options put it.
    m_bloc->setJournalPath(QString::fromStdString(journal.path));
    // Whatever shows the journal's state listens to the holder, which every screen has. A journal
    // that stops is a line of the technical band, with the system's reason, until it writes again.
    TechnicalConditions* conditions = &m_bloc->technicalConditions();
    m_journalStatus = m_journal->statusStream().listen([bloc = m_bloc.get(), conditions](const JournalStatus& status) {
        bloc->journalStatusStream().add(status);
        if (status.state == JournalStatus::State::stopped)
            conditions->journalStopped(status.message.empty() ? std::string("the journal stopped") : status.message);
        else if (status.state == JournalStatus::State::running)
            conditions->journalWriting();
    });
    // Every technical condition that starts or ends is kept in the journal, against its patient, its
    // server or the station; the journal's own stop cannot be, and its notice says so on screen.
    m_conditionChanges =
        conditions->changeStream().listen([journal = m_journal.get()](const TechnicalConditionChange& change) {
            using What = TechnicalConditionChange::What;
            const TechnicalCondition& c = change.condition;
            if ((change.what != What::raised && change.what != What::ended) || c.kind == TechnicalKind::journalStopped)
                return;
            const bool active = change.what == What::raised;
            journal->journal().event(
                {c.subject.serverKey, c.subject.patientId}, active ? c.start : c.end.value_or(c.start),
                journal_events::kTechnicalCondition,
                journal_events::technicalCondition(technicalKindName(c.kind), c.describe(), active));
        });
}

MyApp::~MyApp()
{
    // The views go first: they hold subscriptions to the holder's streams. Then the journal writes
    // out what it was handed while the servers' calls are still open, within its bound.
    m_window.reset();
    m_journalStatus.cancel();
    m_conditionChanges.cancel();
    m_journal.reset();
    m_bloc->dispose();
}

}  // namespace pulsa
