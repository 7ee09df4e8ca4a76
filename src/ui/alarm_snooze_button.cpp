#include "alarm_snooze_button.h"

#include "circle_icon.h"
#include "core/pulsa_strings.h"
#include "key_activation.h"
#include "menu_entry.h"
#include "pulsa_icons.h"
#include "pulsa_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace pulsa {

AlarmSnoozeButton::AlarmSnoozeButton(MonitorUnit& unit, QWidget* parent)
    : QWidget(parent), m_unit(unit),
      m_face(new CircleIcon(PulsaIcons::icon(Glyph::snooze, PulsaTheme::color(kIconColor), 20), 20))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_face);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(PulsaStrings::of(locale()).snooze());
}

std::unique_ptr<QMenu> AlarmSnoozeButton::buildMenu()
{
    auto menu = std::make_unique<QMenu>();
    const QColor textColor = PulsaTheme::color(PulsaTheme::kButtonText);
    auto* finish =
        MenuEntries::addEntry(*menu, PulsaIcons::pixmap(Glyph::ringingBell, 24, textColor, devicePixelRatioF()),
                              PulsaStrings::of(locale()).finishSnooze(), textColor);
    connect(finish, &QAction::triggered, this, [this] { m_unit.stopSnooze(); });
    return menu;
}

void AlarmSnoozeButton::openMenu()
{
    QMenu* menu = buildMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(kMenuOffset));
    emit menuOpened(menu);
}

void AlarmSnoozeButton::keyPressEvent(QKeyEvent* event)
{
    if (isActivationKey(*event))
        openMenu();
    else
        QWidget::keyPressEvent(event);
}

void AlarmSnoozeButton::paintEvent(QPaintEvent*)
{
    if (!hasFocus())
        return;
    QPainter p(this);
    PulsaTheme::paintFocusRing(p, QRectF(rect()), -1);
}

void AlarmSnoozeButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void AlarmSnoozeButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openMenu();
}

}  // namespace pulsa
