#pragma once
// The connect cell at the end of the grid: a raised button with a cast icon and the "connect" text.
// Pressing it asks for a server in the ServiceInfoDialog and connects it through the registry; a
// failed connect shows a red notification naming the server.

#include <QWidget>

class QPushButton;

namespace pulsa {

class CentralPulsaBloc;

class ConnectStartButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 12;

    explicit ConnectStartButton(CentralPulsaBloc& bloc, QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }

signals:
    // A connect attempt finished: true when the server is connected.
    void connectFinished(bool connected);

protected:
    void changeEvent(QEvent* event) override;

private:
    void onPressed();
    void retranslate();

    CentralPulsaBloc& m_bloc;
    QPushButton* m_button;
};

}  // namespace pulsa
