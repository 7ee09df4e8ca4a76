#pragma once
// A question put to the user before a step that stops monitoring (closing the station, forgetting a
// server): a title, a message, a flat "Cancel" and a raised button that confirms. Modal; Escape, the
// window's close and Cancel all answer no, and Cancel has the focus, so a stray Enter never confirms.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include "ui/pulsa_dialog.h"

class QLabel;
class QPushButton;

namespace pulsa {

class ConfirmDialog : public PulsaDialog {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& message, const QString& confirm, QWidget* parent = nullptr);

    QLabel* message() const { return m_message; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }

    // Opens the question over parent without blocking; completes with true when confirmed, false
    // otherwise (also when it goes with its parent unanswered).
    static Future<bool> ask(QWidget* parent, const QString& title, const QString& message, const QString& confirm);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ConfirmDialog(const QString& title, const QString& message, const QString& confirm, QPushButton* cancel,
                  QPushButton* confirmButton, QWidget* parent);

    QLabel* m_message;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};

}  // namespace pulsa
