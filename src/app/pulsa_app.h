#pragma once
// The application frame. PulsaApp is the top-level window: empty title, the one theme, the
// resolved locale, the home view as its content. MyApp builds the view tree from the inside out:
// the main screen, the update prompt around it, the central state holder shared by everything
// below it, then the frame; it owns the holder for the whole run and disposes it when the tree ends.

#include <QWidget>

#include <memory>

namespace pulsa {

class CentralPulsaBloc;
class MonitorPage;
class Updater;

class PulsaApp : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of home and fills the window with it.
    explicit PulsaApp(QWidget* home, QWidget* parent = nullptr);

    QWidget* home() const { return m_home; }

private:
    QWidget* m_home;
};

class MyApp {
public:
    MyApp();
    ~MyApp();
    MyApp(const MyApp&) = delete;
    MyApp& operator=(const MyApp&) = delete;

    CentralPulsaBloc& bloc() const { return *m_bloc; }
    PulsaApp& window() const { return *m_window; }
    MonitorPage& monitorPage() const { return *m_page; }
    Updater& updater() const { return *m_updater; }

private:
    std::unique_ptr<CentralPulsaBloc> m_bloc;
    std::unique_ptr<PulsaApp> m_window;
    MonitorPage* m_page = nullptr;
    Updater* m_updater = nullptr;
};

}  // namespace pulsa
