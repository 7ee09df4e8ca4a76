#include "monitor_grid_view.h"

#include "alarm_status.h"
#include "central_pulsa_bloc.h"
#include "connect_start_button.h"
#include "ecg_record_button.h"
#include "simple_patient_info.h"

#include "ui/monitor_unit_item.h"
#include "ui/pulsa_icons.h"
#include "ui/wifi_connect_status_icon.h"

#include "core/scheduler.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pulsa {

namespace {

QToolButton* makeSizeButton(Glyph glyph, const QString& name, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setIcon(PulsaIcons::icon(glyph, Qt::white));
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(MonitorGridView::kSizeButton, MonitorGridView::kSizeButton);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 16px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 36); }"
                       "QToolButton:pressed { background: rgba(255, 255, 255, 64); }"));
    return b;
}

}  // namespace

MonitorGridView::MonitorGridView(CentralPulsaBloc& bloc, QWidget* parent) : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("monitorGridView"));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cells are exactly area ÷ columns wide: a bar beside the viewport would narrow them once the
    // grid scrolls, so the area's bar stays hidden and a bar of the same range lies in the margin.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("monitorGridContent"));
    m_content->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncTiles(); });
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("monitorGridScrollBar"));
    m_scrollBar->hide();
    QScrollBar* areaBar = m_scroll->verticalScrollBar();
    connect(areaBar, &QScrollBar::rangeChanged, this, [this, areaBar](int min, int max) {
        m_scrollBar->setRange(min, max);
        m_scrollBar->setPageStep(areaBar->pageStep());
        m_scrollBar->setSingleStep(areaBar->singleStep());
        m_scrollBar->setVisible(max > min);
    });
    connect(areaBar, &QScrollBar::valueChanged, m_scrollBar, &QScrollBar::setValue);
    connect(m_scrollBar, &QScrollBar::valueChanged, areaBar, &QScrollBar::setValue);

    m_connect = new ConnectStartButton(bloc, m_content);

    m_moreColumns = makeSizeButton(Glyph::minus, QStringLiteral("moreColumns"), QString(), this);
    m_fewerColumns = makeSizeButton(Glyph::plus, QStringLiteral("fewerColumns"), QString(), this);
    m_moreRows = makeSizeButton(Glyph::minus, QStringLiteral("moreRows"), QString(), this);
    m_fewerRows = makeSizeButton(Glyph::plus, QStringLiteral("fewerRows"), QString(), this);
    connect(m_moreColumns, &QToolButton::clicked, this, [this] {
        if (m_bloc.column() < kMaxColumn)
            m_bloc.setColumn(m_bloc.column() + 1);
    });
    connect(m_fewerColumns, &QToolButton::clicked, this, [this] {
        if (m_bloc.column() > kMinColumn)
            m_bloc.setColumn(m_bloc.column() - 1);
    });
    connect(m_moreRows, &QToolButton::clicked, this, [this] {
        if (m_bloc.row() < kMaxRow)
            m_bloc.setRow(m_bloc.row() + 1);
    });
    connect(m_fewerRows, &QToolButton::clicked, this, [this] {
        if (m_bloc.row() > kMinRow)
            m_bloc.setRow(m_bloc.row() - 1);
    });
    connect(&m_bloc, &CentralPulsaBloc::changed, this, [this] {
        updateSizeButtons();
        relayout();
    });

    // Before the first sorted list arrives, the units as they are now.
    setUnits(m_bloc.monitorUnits());
    m_unitsSubscription = m_bloc.monitorUnitsStream().listen(
        [this](const PulsaClientBlocBase::MonitorUnitList& units) { setUnits(units); });
    updateSizeButtons();
}

MonitorGridView::~MonitorGridView()
{
    // Tiles refer to their units, so they go before the units can; nothing rebuilds them meanwhile.
    disconnect(m_scroll->verticalScrollBar(), nullptr, this, nullptr);
    m_scroll->viewport()->removeEventFilter(this);
    for (auto& entry : m_tiles)
        delete entry.second.data();
    m_tiles.clear();
}

MonitorUnitItem* MonitorGridView::tileOf(const ClientMonitorUnit& unit) const
{
    auto it = m_tiles.find(&unit);
    return it == m_tiles.end() ? nullptr : it->second.data();
}

MonitorUnitItem* MonitorGridView::buildTile(const std::shared_ptr<ClientMonitorUnit>& unit, const QRect& cell)
{
    MonitorUnitItem::Inputs inputs;
    inputs.patientHeader = new SimplePatientInfo(unit->patientStream());
    inputs.alarmCorner = new AlarmStatus(*unit);
    inputs.headerStatusViews = {new WifiConnectStatusIcon(unit->ecgConnectStatusStream())};
    inputs.chartOverlayViews = {buildControlEcgRecordButton(m_bloc, unit)};
    std::weak_ptr<ClientMonitorUnit> weak = unit;
    CentralPulsaBloc* bloc = &m_bloc;
    inputs.onPressed = [bloc, weak] {
        if (auto u = weak.lock())
            bloc->select(u);
    };
    auto* tile = new MonitorUnitItem(*unit, std::move(inputs), m_content);
    tile->setGeometry(cell);
    tile->show();
    return tile;
}

void MonitorGridView::setUnits(std::vector<std::shared_ptr<ClientMonitorUnit>> units)
{
    // Drop the tiles of units that left; a tile refers to its unit, so it goes before the unit can.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        const bool kept = std::any_of(units.begin(), units.end(), [&](const auto& u) { return u.get() == it->first; });
        if (kept) {
            ++it;
        } else {
            delete it->second.data();
            it = m_tiles.erase(it);
        }
    }
    m_units = std::move(units);
    relayout();
}

QSize MonitorGridView::cellSize() const
{
    const QSize area = m_scroll->viewport()->size();
    return {area.width() / std::max(1, m_bloc.column()), area.height() / std::max(1, m_bloc.row())};
}

QRect MonitorGridView::cellRect(int index) const
{
    // Cell edges are rounded from exact fractions so that the cells tile the viewport without gaps.
    const int columns = std::max(1, m_bloc.column());
    const QSize viewport = m_scroll->viewport()->size();
    const qreal cellW = qreal(viewport.width()) / columns;
    const qreal cellH = qreal(viewport.height()) / std::max(1, m_bloc.row());
    const int r = index / columns;
    const int c = index % columns;
    const int x0 = int(std::round(c * cellW));
    const int y0 = int(std::round(r * cellH));
    return QRect(x0, y0, int(std::round((c + 1) * cellW)) - x0, int(std::round((r + 1) * cellH)) - y0);
}

QRect MonitorGridView::visibleContentRect() const
{
    return QRect(QPoint(0, m_scroll->verticalScrollBar()->value()), m_scroll->viewport()->size());
}

void MonitorGridView::relayout()
{
    const int columns = std::max(1, m_bloc.column());
    const int cells = int(m_units.size()) + 1;
    const int rowsUsed = (cells + columns - 1) / columns;
    // The content keeps the height of every row, tile or not, so the scroll bar reaches every unit.
    // Resizing it may move the scroll bar, which syncs the tiles already; once more here covers the
    // changes that leave the scroll bar where it was.
    const QSize viewport = m_scroll->viewport()->size();
    const qreal cellH = qreal(viewport.height()) / std::max(1, m_bloc.row());
    m_content->resize(viewport.width(), int(std::ceil(rowsUsed * cellH)));
    syncTiles();
    m_connect->setGeometry(cellRect(int(m_units.size())));
}

void MonitorGridView::syncTiles()
{
    // Building and dropping tiles does not move the scroll bar, but guard against being re-entered
    // from inside anyway: the outer pass runs again instead.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        const int columns = std::max(1, m_bloc.column());
        const QRect shown = visibleContentRect();
        // The rows whose cells intersect the viewport; none when it has no height.
        int firstRow = 0;
        int lastRow = -1;
        const int rows = (int(m_units.size()) + columns) / columns;
        for (int r = 0; r < rows; ++r) {
            if (!cellRect(r * columns).intersects(shown))
                continue;
            if (lastRow < firstRow)
                firstRow = r;
            lastRow = r;
        }
        const bool anyShown = lastRow >= firstRow;
        auto onScreen = [&](int row) { return anyShown && row >= firstRow && row <= lastRow; };
        auto inReach = [&](int row) { return anyShown && row >= firstRow - 1 && row <= lastRow + 1; };

        std::map<const ClientMonitorUnit*, int> indexOf;
        for (int i = 0; i < int(m_units.size()); ++i)
            indexOf[m_units[std::size_t(i)].get()] = i;
        for (auto it = m_tiles.begin(); it != m_tiles.end();) {
            const auto found = indexOf.find(it->first);
            if (found != indexOf.end() && inReach(found->second / columns) && it->second) {
                ++it;
            } else {
                delete it->second.data();
                it = m_tiles.erase(it);
            }
        }
        bool more = false;
        for (int i = 0; i < int(m_units.size()); ++i) {
            const auto& unit = m_units[std::size_t(i)];
            const QRect cell = cellRect(i);
            if (auto* tile = tileOf(*unit))
                tile->setGeometry(cell);
            else if (onScreen(i / columns) && m_builtInPass < kTilesPerPass) {
                m_tiles[unit.get()] = buildTile(unit, cell);
                ++m_builtInPass;
                endPassLater();
            } else if (onScreen(i / columns))
                more = true;
        }
        m_syncAtPassEnd = m_syncAtPassEnd || more;
    } while (m_syncAgain);
    m_syncing = false;
}

void MonitorGridView::endPassLater()
{
    if (m_passEndPosted)
        return;
    m_passEndPosted = true;
    Scheduler::instance().post([self = QPointer<MonitorGridView>(this)] {
        if (!self)
            return;
        self->m_passEndPosted = false;
        self->m_builtInPass = 0;
        if (std::exchange(self->m_syncAtPassEnd, false))
            self->syncTiles();
    });
}

void MonitorGridView::placeSizeButtons()
{
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int half = kSizeButton / 2;
    m_moreColumns->move(area.left() - half, area.center().y() - half);
    m_fewerColumns->move(area.right() + 1 - half, area.center().y() - half);
    m_moreRows->move(area.center().x() - half, area.top() - half);
    m_fewerRows->move(area.center().x() - half, area.bottom() + 1 - half);
    for (auto* b : {m_moreColumns, m_fewerColumns, m_moreRows, m_fewerRows})
        b->raise();
}

void MonitorGridView::placeScrollBar()
{
    const int w = std::min(kMargin, m_scrollBar->sizeHint().width());
    m_scrollBar->setGeometry(width() - w, kMargin, w, std::max(0, height() - 2 * kMargin));
    m_scrollBar->raise();
}

void MonitorGridView::updateSizeButtons()
{
    m_moreColumns->setEnabled(m_bloc.column() < kMaxColumn);
    m_fewerColumns->setEnabled(m_bloc.column() > kMinColumn);
    m_moreRows->setEnabled(m_bloc.row() < kMaxRow);
    m_fewerRows->setEnabled(m_bloc.row() > kMinRow);
}

void MonitorGridView::resizeEvent(QResizeEvent*)
{
    m_scroll->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
    placeScrollBar();
    placeSizeButtons();
    relayout();
}

bool MonitorGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

}  // namespace pulsa
