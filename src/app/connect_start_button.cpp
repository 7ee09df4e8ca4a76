#include "connect_start_button.h"

#include "central_pulsa_bloc.h"
#include "central_pulsa_strings.h"
#include "notification_bar.h"
#include "service_info_dialog.h"

#include "ui/key_activation.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"

#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pulsa {

namespace {
constexpr QRgb kRedAccent = 0xFFFF5252;
}

ConnectStartButton::ConnectStartButton(CentralPulsaBloc& bloc, QWidget* parent) : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("connectStartButton"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("connect"));
    m_button->setIcon(PulsaIcons::icon(Glyph::cast, PulsaTheme::color(PulsaTheme::kButtonText)));
    m_button->setIconSize(QSize(24, 24));
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_button->setCursor(Qt::PointingHandCursor);
    activateOnEnter(m_button);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &ConnectStartButton::onPressed);
    retranslate();
}

void ConnectStartButton::retranslate()
{
    m_button->setText(CentralPulsaStrings::of(locale()).connect());
}

void ConnectStartButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ConnectStartButton::onPressed()
{
    QPointer<ConnectStartButton> self(this);
    CentralPulsaBloc* bloc = &m_bloc;
    QPointer<QWidget> window(this->window());
    ServiceInfoDialog::ask(window).then(
        [self, bloc, window](const std::optional<PulsaServiceInfo>& info) {
            if (!info || !self)
                return;
            const QLocale locale = self->locale();
            bloc->onPulsaServerFound(*info).then(
                [self, window, info = *info, locale](const std::shared_ptr<PulsaClient>& client) {
                    if (!client && window)
                        NotificationBar::show(window, CentralPulsaStrings::of(locale).buildConnectionFailed(info),
                                              PulsaTheme::color(kRedAccent));
                    if (self)
                        emit self->connectFinished(client != nullptr);
                },
                [](const Error&) {});
        },
        [](const Error&) {});
}

}  // namespace pulsa
