#include "menu_entry.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace pulsa {

namespace {
constexpr int kSidePadding = 16;
constexpr int kIconGap = 12;
}  // namespace

MenuEntry::MenuEntry(QPixmap icon, QString text, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_text(std::move(text)), m_color(std::move(color))
{
    setFixedHeight(kHeight);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

QSize MenuEntry::sizeHint() const
{
    const int iconWidth = m_icon.isNull() ? 0 : int(m_icon.deviceIndependentSize().width()) + kIconGap;
    return {kSidePadding * 2 + iconWidth + fontMetrics().horizontalAdvance(m_text) + 8, kHeight};
}

void MenuEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_hovered)
        p.fillRect(rect(), QColor(0, 0, 0, 20));
    int x = kSidePadding;
    if (!m_icon.isNull()) {
        const QSizeF s = m_icon.deviceIndependentSize();
        p.drawPixmap(QPointF(x, (height() - s.height()) / 2), m_icon);
        x += int(s.width()) + kIconGap;
    }
    p.setPen(m_color);
    p.drawText(QRect(x, 0, width() - x - kSidePadding, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void MenuEntry::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void MenuEntry::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void MenuEntry::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace MenuEntries {

QWidgetAction* addEntry(QMenu& menu, QPixmap icon, const QString& text, const QColor& color)
{
    auto* action = new QWidgetAction(&menu);
    action->setText(text);
    auto* row = new MenuEntry(std::move(icon), text, color);
    action->setDefaultWidget(row);
    QMenu* menuPtr = &menu;
    QObject::connect(row, &MenuEntry::clicked, action, [action, menuPtr] {
        menuPtr->close();
        action->trigger();
    });
    menu.addAction(action);
    return action;
}

QWidgetAction* addDisabled(QMenu& menu, QWidget* row, const QString& text)
{
    auto* action = new QWidgetAction(&menu);
    action->setText(text);
    action->setDefaultWidget(row);
    action->setEnabled(false);
    menu.addAction(action);
    return action;
}

}  // namespace MenuEntries

}  // namespace pulsa
