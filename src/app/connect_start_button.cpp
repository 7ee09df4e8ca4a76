#include "connect_start_button.h"

#include "central_pulsa_bloc.h"
#include "central_pulsa_strings.h"
#include "notification_bar.h"
#include "service_info_dialog.h"

#include "ui/key_activation.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"

#include "core/scheduler.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pulsa {

namespace {

// What the connect dialog shows of the remembered servers, and forgetting one.
RememberedServers rememberedServersOf(CentralPulsaBloc& bloc)
{
    RememberedServers remembered;
    remembered.list = [&bloc] {
        std::vector<RememberedServerEntry> entries;
        const auto statuses = bloc.serverStatuses();
        for (const auto& info : bloc.rememberedServers()) {
            RememberedServerEntry entry;
            entry.key = info.key();
            entry.connected = std::any_of(statuses.begin(), statuses.end(), [&](const ServerStatus& s) {
                return s.key == entry.key && s.state == ServerLinkState::connected;
            });
            for (const auto& unit : bloc.unitsOf(entry.key))
                entry.patientNames.push_back(unit->patient() ? unit->patient()->patientName : unit->patientId());
            entries.push_back(std::move(entry));
        }
        return entries;
    };
    remembered.forget = [&bloc](const std::string& key) { bloc.forgetServer(key); };
    return remembered;
}
}  // namespace

ConnectStartButton::ConnectStartButton(CentralPulsaBloc& bloc, QWidget* parent) : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("connectStartButton"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("serverProgress"));
    // Server keys come from the settings file: shown as text, never as markup.
    m_progress->setTextFormat(Qt::PlainText);
    m_progress->setWordWrap(true);
    m_progress->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    m_progress->hide();
    layout->addWidget(m_progress);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("connect"));
    m_button->setIcon(PulsaIcons::icon(Glyph::cast, PulsaTheme::color(PulsaTheme::kButtonText)));
    m_button->setIconSize(QSize(24, 24));
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_button->setCursor(Qt::PointingHandCursor);
    activateOnEnter(m_button);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &ConnectStartButton::onPressed);
    m_countdown = new QTimer(this);
    m_countdown->setInterval(250);
    connect(m_countdown, &QTimer::timeout, this, &ConnectStartButton::refreshProgress);
    m_statusSubscription = bloc.serverStatusStream().listen([this](const std::vector<ServerStatus>& statuses) {
        m_statuses = statuses;
        refreshProgress();
    });
    retranslate();
}

void ConnectStartButton::refreshProgress()
{
    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    const Micros now = Scheduler::instance().monotonicNow();
    QStringList lines;
    bool counting = false;
    for (const ServerStatus& status : m_statuses) {
        const QString server = QString::fromStdString(status.key);
        switch (status.state) {
            case ServerLinkState::connected:
                break;
            case ServerLinkState::connecting:
                lines << strings.buildConnectingTo(server);
                break;
            case ServerLinkState::retrying: {
                const auto left = std::chrono::duration<double>(status.retryAt.value_or(now) - now).count();
                const int seconds = std::max(1, int(std::ceil(left)));
                lines << (status.wasConnected ? strings.buildServerLost(server, seconds)
                                              : strings.buildWaitingFor(server, seconds));
                counting = true;
                break;
            }
        }
    }
    // As many lines as fit above a button of at least half the cell; the rest are counted.
    const int lineHeight = m_progress->fontMetrics().lineSpacing();
    const int room = std::max(1, (height() / 2 - 2 * kMargin) / std::max(1, lineHeight));
    if (lines.size() > room) {
        const int hidden = int(lines.size()) - (room - 1);
        lines = lines.mid(0, room - 1);
        lines << strings.buildMoreServersWaiting(hidden);
    }
    m_progress->setText(lines.join(QLatin1Char('\n')));
    m_progress->setVisible(!lines.isEmpty());
    if (counting && !m_countdown->isActive())
        m_countdown->start();
    else if (!counting)
        m_countdown->stop();
}

void ConnectStartButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshProgress();
}

void ConnectStartButton::retranslate()
{
    m_button->setText(CentralPulsaStrings::of(locale()).connect());
}

void ConnectStartButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange) {
        retranslate();
        refreshProgress();
    }
    QWidget::changeEvent(event);
}

void ConnectStartButton::onPressed()
{
    QPointer<ConnectStartButton> self(this);
    CentralPulsaBloc* bloc = &m_bloc;
    QPointer<QWidget> window(this->window());
    ServiceInfoDialog::ask(window, rememberedServersOf(m_bloc))
        .then(
            [self, bloc, window](const std::optional<PulsaServiceInfo>& info) {
                if (!info || !self)
                    return;
                const QLocale locale = self->locale();
                bloc->connectAndRemember(*info).then(
                    [self, window, info = *info, locale](const std::shared_ptr<PulsaClient>& client) {
                        if (!client && window)
                            NotificationBar::show(window, CentralPulsaStrings::of(locale).buildConnectionFailed(info),
                                                  PulsaTheme::color(PulsaTheme::kRedAccent));
                        if (self)
                            emit self->connectFinished(client != nullptr);
                    },
                    [](const Error&) {});
            },
            [](const Error&) {});
}

}  // namespace pulsa
