#include "notification_bar.h"

#include "ui/pulsa_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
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
    layout->addWidget(m_label, 1);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &NotificationBar::dismiss);
    window->installEventFilter(this);
}

NotificationBar* NotificationBar::current(QWidget* host)
{
    if (!host)
        return nullptr;
    return host->window()->findChild<NotificationBar*>(QLatin1String(kBarName), Qt::FindDirectChildrenOnly);
}

NotificationBar* NotificationBar::show(QWidget* host, const QString& text, const QColor& textColor,
                                       std::optional<Action> action)
{
    QWidget* window = host->window();
    if (auto* old = current(host))
        old->dismiss();
    auto* bar = new NotificationBar(window);
    bar->m_textColor = textColor;
    QPalette pal = bar->m_label->palette();
    pal.setColor(QPalette::WindowText, textColor);
    bar->m_label->setPalette(pal);
    bar->m_label->setText(text);
    if (action) {
        bar->m_action = new QPushButton(action->label, bar);
        bar->m_action->setObjectName(QStringLiteral("notificationAction"));
        bar->m_action->setFlat(true);
        bar->m_action->setCursor(Qt::PointingHandCursor);
        bar->m_action->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 4px 8px; }")
                .arg(PulsaTheme::color(PulsaTheme::kAccent).name()));
        bar->layout()->addWidget(bar->m_action);
        connect(bar->m_action, &QPushButton::clicked, bar, [bar, onPressed = std::move(action->onPressed)] {
            bar->dismiss();
            if (onPressed)
                onPressed();
        });
    }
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

void NotificationBar::dismiss()
{
    // Out of current()'s sight at once; deleted once the event that dismissed it is done.
    setObjectName(QString());
    hide();
    m_timer->stop();
    deleteLater();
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

void NotificationBar::mousePressEvent(QMouseEvent* event)
{
    m_swipeStartY = int(event->globalPosition().y());
    event->accept();
}

void NotificationBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_swipeStartY)
        return;
    // The bar follows the finger downwards only.
    const int down = std::max(0, int(event->globalPosition().y()) - *m_swipeStartY);
    move(x(), parentWidget()->height() - height() + down);
}

void NotificationBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_swipeStartY)
        return;
    const int down = int(event->globalPosition().y()) - *m_swipeStartY;
    m_swipeStartY.reset();
    if (down > height() / 2)
        dismiss();
    else
        place();
}

}  // namespace pulsa
