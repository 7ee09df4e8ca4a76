#include "updater.h"

#include "central_pulsa_strings.h"
#include "notification_bar.h"
#include "update_dialog.h"

#include "core/service_registry.h"
#include "ui/pulsa_theme.h"
#include "update/update_manager.h"

#include <QDebug>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pulsa {

namespace {

std::unique_ptr<UpdateManager> managerOfRegisteredServices()
{
    const auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<IUpdateChecker>() || !registry.isRegistered<IFileDownloader>() ||
        !registry.isRegistered<IInstaller>())
        return nullptr;
    return std::make_unique<UpdateManager>();
}

}  // namespace

Updater::Updater(QWidget* child, QWidget* parent)
    : Updater(child, managerOfRegisteredServices(), &UpdateDialog::ask, parent)
{}

Updater::Updater(QWidget* child, std::unique_ptr<UpdateManager> manager, Ask ask, QWidget* parent)
    : QWidget(parent), m_child(child), m_progress(new QProgressBar(this)), m_manager(std::move(manager)),
      m_ask(std::move(ask))
{
    setObjectName(QStringLiteral("updater"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);

    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    QColor track = PulsaTheme::color(PulsaTheme::kAccent);
    track.setAlphaF(0.3f);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; }"
                                             "QProgressBar::chunk { background: %2; }")
                                  .arg(track.name(QColor::HexArgb), PulsaTheme::color(PulsaTheme::kAccent).name()));
    m_progress->hide();
    m_progress->raise();

    if (m_manager) {
        m_progressSubscription = m_manager->installerDownloadPrgoressStream().listen([this](const int& percent) {
            m_progress->setValue(percent);
            m_progress->show();
            m_progress->raise();
        });
        check();
    }
}

Updater::~Updater()
{
    m_progressSubscription.cancel();
    if (m_manager)
        m_manager->dispose();
}

void Updater::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_progress->setGeometry(0, 0, width(), kProgressHeight);
}

void Updater::check()
{
    auto latest = m_manager->getLatestVersion();
    latest.then(
        [self = QPointer<Updater>(this)](const std::optional<VersionInfo>& info) {
            if (self && info)
                self->offer(*info);
        },
        [](const Error& error) {
            qWarning().noquote() << "update: check failed:" << QString::fromStdString(error.toString());
        });
}

void Updater::offer(const VersionInfo& info)
{
    if (!m_manager->canOffer(info))
        return;
    auto answer = m_ask(this, info);
    answer.then(
        [self = QPointer<Updater>(this), info](bool update) {
            if (!self || !update)
                return;
            self->m_update = self->m_manager->startUpdate(info);
            self->m_update.then(
                [self](bool installed) {
                    if (self)
                        self->onUpdateEnded(installed);
                },
                [self](const Error& error) {
                    qWarning().noquote() << "update: failed:" << QString::fromStdString(error.toString());
                    if (self)
                        self->onUpdateEnded(false);
                });
        },
        [](const Error&) {});
}

void Updater::onUpdateEnded(bool installed)
{
    if (installed)
        return;
    m_progress->hide();
    NotificationBar::show(this, CentralPulsaStrings::of(locale()).updateNotInstalled(),
                          PulsaTheme::color(PulsaTheme::kRedAccent));
}

}  // namespace pulsa
