#include "notification_bar.h"

#include "ui/pulsa_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace pulsa {

namespace {
const char* const kBarName = "notificationBar";
}

NotificationBar::NotificationBar(QWidget* window) : QWidget(window)
{
    setObjectName(QLatin1String(kBarName));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 14, 24, 14);
    m_label = new QLabel(this);
    m_label->setFont(PulsaTheme::smallTitleFont());
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::deleteLater);
    window->installEventFilter(this);
}

NotificationBar* NotificationBar::current(QWidget* host)
{
    if (!host)
        return nullptr;
    return host->window()->findChild<NotificationBar*>(QLatin1String(kBarName), Qt::FindDirectChildrenOnly);
}

NotificationBar* NotificationBar::show(QWidget* host, const QString& text, const QColor& textColor)
{
    QWidget* window = host->window();
    if (auto* old = current(host)) {
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    auto* bar = new NotificationBar(window);
    bar->m_textColor = textColor;
    QPalette pal = bar->m_label->palette();
    pal.setColor(QPalette::WindowText, textColor);
    bar->m_label->setPalette(pal);
    bar->m_label->setText(text);
    bar->place();
    bar->QWidget::show();
    bar->raise();
    bar->m_timer->start(kDurationMs);
    return bar;
}

QString NotificationBar::text() const
{
    return m_label->text();
}

void NotificationBar::place()
{
    QWidget* window = parentWidget();
    const int width = window->width();
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(0, window->height() - height, width, height);
}

bool NotificationBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void NotificationBar::paintEvent(QPaintEvent*)
{
    // The dark grey surface of a bottom notification.
    QPainter p(this);
    p.fillRect(rect(), QColor(0x32, 0x32, 0x32));
}

}  // namespace pulsa
