#include "alarm_logs_button.h"

#include "alarm_icon.h"
#include "core/date_time_utils.h"
#include "core/perf_probe.h"
#include "core/pulsa_strings.h"
#include "key_activation.h"
#include "menu_entry.h"
#include "problems_yoyo_effect_state.h"
#include "pulsa_curves.h"
#include "pulsa_icons.h"
#include "pulsa_theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include <numbers>

namespace pulsa {

namespace {

QWidget* alarmRow(const QString& type, const QString& time, int typeWidth)
{
    auto* row = new QWidget;
    row->setFixedHeight(MenuEntry::kHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);
    auto* typeLabel = new QLabel(type);
    typeLabel->setObjectName(QStringLiteral("alarmType"));
    typeLabel->setFixedWidth(typeWidth);
    auto* timeLabel = new QLabel(time);
    timeLabel->setObjectName(QStringLiteral("alarmTime"));
    timeLabel->setFont(PulsaTheme::smallBodyFont());
    timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = row->palette();
    pal.setColor(QPalette::WindowText, PulsaTheme::color(PulsaTheme::kDisabled));
    typeLabel->setPalette(pal);
    timeLabel->setPalette(pal);
    layout->addWidget(typeLabel);
    layout->addWidget(timeLabel, 1);
    return row;
}

}  // namespace

AlarmLogsButton::AlarmLogsButton(MonitorUnit& unit, QWidget* parent)
    : QWidget(parent), m_unit(unit),
      m_state(new ProblemsYoyoEffectState(
          unit.problemsStream(), [](const ProblemSet& set) { return !set.empty(); }, kDurationMs, this))
{
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(PulsaStrings::of(locale()).alarmLogs());
    connect(m_state, &ProblemsYoyoEffectState::valueChanged, this, [this] { update(); });
    setCount(int(unit.alarmLogs().size()));
    m_subscriptions.add(
        unit.alarmLogsStream().listen([this](const std::vector<Alarm>& logs) { setCount(int(logs.size())); }));
    m_subscriptions.add(unit.problemsStream().listen([this](const ProblemSet& set) {
        m_active = !set.empty();
        update();
    }));
}

AlarmLogsButton::~AlarmLogsButton()
{
    m_subscriptions.cancel();
}

void AlarmLogsButton::setCount(int count)
{
    m_count = count;
    setVisible(count > 0);
    update();
}

double AlarmLogsButton::rotationTurns() const
{
    return PulsaCurves::elasticInOut(0.4 * m_state->value());
}

void AlarmLogsButton::paintEvent(QPaintEvent*)
{
    // The bell is drawn once per look and then only turned: while an alarm is active it wobbles on
    // every frame, and rasterising the glyphs and the number each time costs many times a blit.
    const qreal dpr = devicePixelRatioF();
    const QSize px(qRound(width() * dpr), qRound(height() * dpr));
    if (m_bell.size() != px || m_bell.devicePixelRatio() != dpr || m_bellCount != m_count || m_bellActive != m_active) {
        m_bell = QPixmap(px);
        m_bell.setDevicePixelRatio(dpr);
        m_bell.fill(Qt::transparent);
        QPainter b(&m_bell);
        AlarmIcon::paint(b, QRectF(rect()), m_count, m_active);
        m_bellCount = m_count;
        m_bellActive = m_active;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(rotationTurns() * 360.0);
    p.drawPixmap(QPointF(-width() / 2.0, -height() / 2.0), m_bell);
    if (hasFocus()) {
        p.resetTransform();
        PulsaTheme::paintFocusRing(p, QRectF(rect()), -1);
    }
    if (auto* probe = PerfProbe::sink())
        probe->alarmShown(m_unit.unitId(), m_active);
}

std::unique_ptr<QMenu> AlarmLogsButton::buildMenu()
{
    const PulsaStrings& strings = PulsaStrings::of(locale());
    auto menu = std::make_unique<QMenu>();
    const QColor textColor = PulsaTheme::color(PulsaTheme::kButtonText);
    const QColor clearColor = PulsaTheme::color(kClearColor);
    auto* snooze = MenuEntries::addEntry(*menu, PulsaIcons::pixmap(Glyph::snooze, 24, textColor, devicePixelRatioF()),
                                         strings.snooze(), textColor);
    connect(snooze, &QAction::triggered, this, [this] {
        m_unit.startSnooze().then(
            [] {},
            [](const Error& e) { qWarning().noquote() << "snooze failed:" << QString::fromStdString(e.message); });
    });
    auto* clear = MenuEntries::addEntry(*menu, PulsaIcons::pixmap(Glyph::clearAll, 24, clearColor, devicePixelRatioF()),
                                        strings.clear(), clearColor);
    connect(clear, &QAction::triggered, this, [this] { m_unit.clearAlarms(); });
    auto* divider = new QWidget;
    divider->setFixedHeight(kDividerHeight);
    MenuEntries::addDisabled(*menu, divider);
    const std::vector<Alarm> alarms = m_unit.alarmLogsOrderByDesc();
    // The type column is 85 wide, wider only where a text would otherwise be cut, so the times
    // stay in one column.
    int typeWidth = kAlarmTextWidth;
    for (const Alarm& alarm : alarms)
        typeWidth =
            std::max(typeWidth, menu->fontMetrics().horizontalAdvance(strings.buildAlarmType(alarm.alarmType)) + 2);
    for (const Alarm& alarm : alarms) {
        const QString type = strings.buildAlarmType(alarm.alarmType);
        const QString time = QString::fromStdString(DateTimeUtils::toSimpleString(alarm.dateTime));
        MenuEntries::addDisabled(*menu, alarmRow(type, time, typeWidth), type);
    }
    return menu;
}

void AlarmLogsButton::openMenu()
{
    QMenu* menu = buildMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, 0)));
    emit menuOpened(menu);
}

void AlarmLogsButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void AlarmLogsButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openMenu();
}

void AlarmLogsButton::keyPressEvent(QKeyEvent* event)
{
    if (isActivationKey(*event))
        openMenu();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace pulsa
