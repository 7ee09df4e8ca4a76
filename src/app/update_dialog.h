#pragma once
// The update prompt: names the published version and asks whether to install it now. Modal; only
// its two buttons close it ("No, Thanks" answers false, "Update" true).

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include "ui/pulsa_dialog.h"
#include "update/version_info.h"

class QLabel;
class QPushButton;

namespace pulsa {

class CentralPulsaStrings;

class UpdateDialog : public PulsaDialog {
    Q_OBJECT
public:
    // Texts in the language of the parent's locale (the default locale without a parent).
    explicit UpdateDialog(const VersionInfo& info, QWidget* parent = nullptr);

    const VersionInfo& versionInfo() const { return m_info; }
    QLabel* message() const { return m_message; }
    QPushButton* noThanksButton() const { return m_noThanks; }
    QPushButton* updateButton() const { return m_update; }

    // Opens a prompt over parent without blocking; completes with the answer when it closes (false
    // when it goes without one, with its parent).
    static Future<bool> ask(QWidget* parent, const VersionInfo& info);

public slots:
    // Escape and the window's close do nothing: the user answers with a button.
    void reject() override {}

private:
    UpdateDialog(const VersionInfo& info, const CentralPulsaStrings& strings, QPushButton* noThanks,
                 QPushButton* update, QWidget* parent);

    VersionInfo m_info;
    QLabel* m_message;
    QPushButton* m_noThanks;
    QPushButton* m_update;
};

}  // namespace pulsa
