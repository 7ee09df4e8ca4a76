#pragma once
// The application frame. PulsaApp is the top-level window: empty title, the one theme, the
// resolved locale, the home view as its content. MyApp builds the view tree from the inside out:
// the main screen, the update prompt around it, the central state holder shared by everything
// below it, then the frame; it owns the holder for the whole run and disposes it when the tree ends.
// Closing the window while patients are monitored asks first, naming how many would stop being
// watched; a close the session or the system asks for (a signal) goes without asking. With a
// journal, every patient of every connected server is recorded, and the journal is closed, within a
// bounded time, when the tree ends.

#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind this
#include "core/stream.h"
#endif

#include <functional>
#include <memory>

namespace pulsa {

class CentralPulsaBloc;
class MonitorPage;
class RegistryJournal;
class Updater;
struct JournalOptions;

class PulsaApp : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of home and fills the window with it.
    explicit PulsaApp(QWidget* home, QWidget* parent = nullptr);

    QWidget* home() const { return m_home; }

    // How many patients are monitored now; while it answers more than none, closing asks first.
    void setWatchedPatients(std::function<int()> count) { m_watchedPatients = std::move(count); }
    // Closes the window without asking (logout, system shutdown, a service stopping the station).
    void closeWithoutAsking();
    // The question shown while a close waits for the user's answer, or null.
    QWidget* closeQuestion() const { return m_closeQuestion; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_home;
    std::function<int()> m_watchedPatients;
    bool m_closeConfirmed = false;
    QWidget* m_closeQuestion = nullptr;
};

class MyApp {
public:
    // Without a journal (tests, benchmarks that measure without one).
    MyApp();
    // Recording into the journal of options (the station: its settings' journal).
    explicit MyApp(const JournalOptions& journal);
    ~MyApp();
    MyApp(const MyApp&) = delete;
    MyApp& operator=(const MyApp&) = delete;

    CentralPulsaBloc& bloc() const { return *m_bloc; }
    PulsaApp& window() const { return *m_window; }
    MonitorPage& monitorPage() const { return *m_page; }
    Updater& updater() const { return *m_updater; }
    // The journal, or null without one. Its status (running, stopped with the system's reason,
    // records dropped) is also the holder's journalStatusStream().
    RegistryJournal* journal() const { return m_journal.get(); }

private:
    std::unique_ptr<CentralPulsaBloc> m_bloc;
    std::unique_ptr<RegistryJournal> m_journal;
    Subscription m_journalStatus;
    Subscription m_conditionChanges;
    std::unique_ptr<PulsaApp> m_window;
    MonitorPage* m_page = nullptr;
    Updater* m_updater = nullptr;
};

}  // namespace pulsa
