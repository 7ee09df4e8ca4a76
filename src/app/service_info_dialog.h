#pragma once
// The dialog in which the user types a server's host and port.

#include "client/service_info.h"
#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

namespace pulsa {

// A port as typed: optional sign, then decimal digits or "0x" and hexadecimal digits, surrounding
// blanks ignored. No range check beyond what an int holds.
std::optional<int> parsePort(const QString& text);

// The server typed into the dialog: name and host are the host text as typed (blanks included);
// no result when the host or port is empty or the port is not an integer.
std::optional<PulsaServiceInfo> tryConnect(const QString& host, const QString& port);

// An alert dialog laid over its parent's window: a dimming barrier with a white card holding the
// "Host" field (focused when it opens), the "Port" field and the "OK" button. Pressing outside the
// card, or Escape, dismisses it without a result.
class ServiceInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServiceInfoDialog(QWidget* parent = nullptr);

    // The outcome once the dialog has closed: the typed server, or none (invalid input, dismissed).
    const std::optional<PulsaServiceInfo>& result() const { return m_result; }

    // Opens a dialog over parent without blocking and completes with its outcome when it closes.
    static Future<std::optional<PulsaServiceInfo>> ask(QWidget* parent);

    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QPushButton* okButton() const { return m_ok; }
    QWidget* card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void runTryConnect();
    void coverParent();

    QWidget* m_card;

    QLineEdit* m_host;
    QLineEdit* m_port;
    QPushButton* m_ok;
    std::optional<PulsaServiceInfo> m_result;
};

}  // namespace pulsa
