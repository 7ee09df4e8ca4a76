#include "update_dialog.h"

#include "central_pulsa_strings.h"

#include "ui/pulsa_theme.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace pulsa {

namespace {

const CentralPulsaStrings& stringsFor(QWidget* parent)
{
    return CentralPulsaStrings::of(parent ? parent->locale() : QLocale());
}

}  // namespace

UpdateDialog::UpdateDialog(const VersionInfo& info, QWidget* parent)
    : UpdateDialog(info, stringsFor(parent), new QPushButton, new QPushButton, parent)
{}

UpdateDialog::UpdateDialog(const VersionInfo& info, const CentralPulsaStrings& strings, QPushButton* noThanks,
                           QPushButton* update, QWidget* parent)
    : PulsaDialog(new QLabel, strings.updateDialog(), {noThanks, update}, parent), m_info(info),
      m_message(static_cast<QLabel*>(content())), m_noThanks(noThanks), m_update(update)
{
    setObjectName(QStringLiteral("updateDialog"));
    m_message->setObjectName(QStringLiteral("updateMessage"));
    // The version name comes from the network: shown as text, never as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setText(strings.buildUpdateMessage(info));
    // On one line where it fits; a long version name wraps.
    m_message->setMinimumWidth(std::clamp(m_message->fontMetrics().horizontalAdvance(m_message->text()) + 8, 280, 560));

    // A flat text button beside the raised one.
    m_noThanks->setObjectName(QStringLiteral("noThanks"));
    m_noThanks->setText(strings.noThanks());
    m_noThanks->setFlat(true);
    m_noThanks->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; }"
                       "QPushButton:hover, QPushButton:pressed { background: rgba(0, 0, 0, 20); }")
            .arg(PulsaTheme::color(PulsaTheme::kPrimary).name()));
    m_update->setObjectName(QStringLiteral("update"));
    m_update->setText(strings.update());
    for (QPushButton* b : {m_noThanks, m_update})
        b->setAutoDefault(false);
    connect(m_noThanks, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_update, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

Future<bool> UpdateDialog::ask(QWidget* parent, const VersionInfo& info)
{
    Promise<bool> promise;
    auto* dialog = new UpdateDialog(info, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog,
            [promise](int result) mutable { promise.resolve(result == QDialog::Accepted); });
    // Gone with its parent before an answer: no.
    connect(dialog, &QObject::destroyed, [promise]() mutable { promise.resolve(false); });
    dialog->open();
    return promise.future();
}

}  // namespace pulsa
