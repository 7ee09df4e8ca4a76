#pragma once
// The connect cell at the end of the grid: a raised button with a cast icon and the "connect" text.
// Pressing it asks for a server in the ServiceInfoDialog and connects it through the registry,
// which remembers it once connected; a failed connect shows a red notification naming the server.
// The dialog also lists the remembered servers, each of which can be forgotten.
//
// Above the button the cell says what each remembered server that is not connected is doing
// ("Connecting to 10.0.0.5:50051…", "Waiting for 10.0.0.6:50051 — retrying in 8 s"), so a station
// that starts with its servers away shows why its grid is empty.

#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/server_keeper.h"
#include "core/stream.h"
#endif

#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace pulsa {

class CentralPulsaBloc;

class ConnectStartButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 12;

    explicit ConnectStartButton(CentralPulsaBloc& bloc, QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }
    // The lines of the servers not connected; hidden when every remembered server is connected.
    QLabel* progress() const { return m_progress; }
    // Shows the servers' latest states with the seconds left until each next attempt now.
    void refreshProgress();

signals:
    // A connect attempt finished: true when the server is connected.
    void connectFinished(bool connected);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onPressed();
    void retranslate();

    CentralPulsaBloc& m_bloc;
    QLabel* m_progress;
    QPushButton* m_button;
    std::vector<ServerStatus> m_statuses;
    // Counts the seconds down while a server waits for its next attempt.
    QTimer* m_countdown;
    Subscription m_statusSubscription;
};

}  // namespace pulsa
