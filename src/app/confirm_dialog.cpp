#include "confirm_dialog.h"

#include "central_pulsa_strings.h"

#include "ui/pulsa_theme.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace pulsa {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& message, const QString& confirm, QWidget* parent)
    : ConfirmDialog(title, message, confirm, new QPushButton, new QPushButton, parent)
{}

ConfirmDialog::ConfirmDialog(const QString& title, const QString& message, const QString& confirm, QPushButton* cancel,
                             QPushButton* confirmButton, QWidget* parent)
    : PulsaDialog(new QLabel, title, {cancel, confirmButton}, parent), m_message(static_cast<QLabel*>(content())),
      m_cancel(cancel), m_confirm(confirmButton)
{
    setObjectName(QStringLiteral("confirmDialog"));
    m_message->setObjectName(QStringLiteral("confirmMessage"));
    // Server names and patient names come from outside: shown as text, never as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setText(message);
    m_message->setMinimumWidth(std::clamp(m_message->fontMetrics().horizontalAdvance(message) + 8, 280, 560));

    const CentralPulsaStrings& strings = CentralPulsaStrings::of(parent ? parent->locale() : QLocale());
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setText(strings.cancel());
    m_cancel->setFlat(true);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; }"
                       "QPushButton:hover, QPushButton:pressed, QPushButton:focus { background: rgba(0, 0, 0, 20); }")
            .arg(PulsaTheme::color(PulsaTheme::kPrimary).name()));
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setText(confirm);
    m_cancel->setAutoDefault(true);
    m_cancel->setDefault(true);
    m_confirm->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

void ConfirmDialog::showEvent(QShowEvent* event)
{
    PulsaDialog::showEvent(event);
    m_cancel->setFocus(Qt::OtherFocusReason);
}

Future<bool> ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& message, const QString& confirm)
{
    Promise<bool> promise;
    auto* dialog = new ConfirmDialog(title, message, confirm, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog,
            [promise](int result) mutable { promise.resolve(result == QDialog::Accepted); });
    connect(dialog, &QObject::destroyed, [promise]() mutable { promise.resolve(false); });
    dialog->open();
    return promise.future();
}

}  // namespace pulsa
