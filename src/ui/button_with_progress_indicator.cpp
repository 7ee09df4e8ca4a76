#include "button_with_progress_indicator.h"

#include "circular_progress_indicator.h"

#include <QPixmap>

namespace pulsa {

ButtonWithProgressIndicator::ButtonWithProgressIndicator(Stream<bool>& busy, QIcon icon, const QString& label,
                                                         std::function<void()> action, QWidget* parent)
    : QPushButton(std::move(icon), label, parent), m_icon(QPushButton::icon()), m_action(std::move(action)),
      m_indicator(new CircularProgressIndicator(this))
{
    setIconSize(QSize(kIndicatorSize, kIndicatorSize));
    m_indicator->setDiameter(kIndicatorSize);
    m_indicator->setStrokeWidth(kIndicatorStroke);
    m_indicator->hide();
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_busy && m_action)
            m_action();
    });
    setBusy(false);
    m_subscription = busy.listen([this](const bool& b) { setBusy(b); });
}

ButtonWithProgressIndicator::ButtonWithProgressIndicator(ReplayStream<bool>& busy, QIcon icon, const QString& label,
                                                         std::function<void()> action, QWidget* parent)
    : ButtonWithProgressIndicator(static_cast<Stream<bool>&>(busy), std::move(icon), label, std::move(action), parent)
{
    setBusy(busy.value().value_or(false));
}

void ButtonWithProgressIndicator::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setEnabled(!m_busy && static_cast<bool>(m_action));
}

void ButtonWithProgressIndicator::setBusy(bool busy)
{
    m_busy = busy;
    if (busy) {
        // Keep the icon's room so the label does not move.
        QPixmap blank(iconSize());
        blank.fill(Qt::transparent);
        setIcon(QIcon(blank));
    } else {
        setIcon(m_icon);
    }
    m_indicator->setVisible(busy);
    setEnabled(!busy && static_cast<bool>(m_action));
    placeIndicator();
}

void ButtonWithProgressIndicator::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    placeIndicator();
}

void ButtonWithProgressIndicator::placeIndicator()
{
    // Where the push button draws its icon: the icon and the label centred together.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = kIndicatorSize + (text().isEmpty() ? 0 : 4 + textWidth);
    const int x = std::max(0, (width() - total) / 2);
    m_indicator->move(x, (height() - kIndicatorSize) / 2);
}

}  // namespace pulsa
