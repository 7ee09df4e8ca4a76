#include "monitor_grid_view.h"

#include "alarm_status.h"
#include "central_pulsa_bloc.h"
#include "central_pulsa_strings.h"
#include "connect_start_button.h"
#include "ecg_record_button.h"
#include "simple_patient_info.h"

#include "app/review/review_icons.h"
#include "app/review/review_strings.h"

#include "ui/key_activation.h"
#include "ui/monitor_unit_item.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"
#include "ui/wifi_connect_status_icon.h"

#include "core/scheduler.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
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
    // Tab reaches them; a mouse press leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    activateOnEnter(b);
    b->setStyleSheet(
        PulsaTheme::iconButtonStyleSheet(true) +
        QStringLiteral("QToolButton { border-radius: %1px; padding: 0; }").arg(MonitorGridView::kSizeButton / 2));
    return b;
}

QString scrollBarStyleSheet(int width)
{
    // A slim bar in the page's margin: a light handle on the dark page, no arrows.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
               "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 110); border-radius: %2px;"
               " min-height: 32px; }"
               "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 170); }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(width)
        .arg(width / 2);
}

}  // namespace

MonitorGridView::MonitorGridView(CentralPulsaBloc& bloc, QWidget* parent) : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("monitorGridView"));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The tiles and controls take the keyboard; the area itself is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cells are exactly area ÷ columns wide: a bar beside the viewport would narrow them once the
    // grid scrolls, so the area's bar stays hidden and a bar of the same range lies in the margin.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("monitorGridContent"));
    m_scroll->setWidget(m_content);
    // setWidget turns the background filling on; the logo behind shows wherever no tile lies.
    m_content->setAutoFillBackground(false);
    // A value the scroll bar only clamps while the content or viewport is resized is no scroll.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncTiles(!m_relayingOut); });
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("monitorGridScrollBar"));
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollBar->setStyleSheet(scrollBarStyleSheet(kScrollBarWidth));
    m_scrollBar->hide();
    QScrollBar* areaBar = m_scroll->verticalScrollBar();
    connect(areaBar, &QScrollBar::rangeChanged, this, [this, areaBar](int min, int max) {
        m_scrollBar->setRange(min, max);
        m_scrollBar->setPageStep(areaBar->pageStep());
        m_scrollBar->setSingleStep(areaBar->singleStep());
        m_scrollBar->setVisible(max > min);
        placeSizeButtons();
    });
    connect(areaBar, &QScrollBar::valueChanged, m_scrollBar, &QScrollBar::setValue);
    connect(m_scrollBar, &QScrollBar::valueChanged, areaBar, &QScrollBar::setValue);

    m_connect = new ConnectStartButton(bloc, m_content);

    const CentralPulsaStrings& strings = CentralPulsaStrings::of(locale());
    m_moreColumns = makeSizeButton(Glyph::minus, QStringLiteral("moreColumns"), strings.moreColumns(), this);
    m_fewerColumns = makeSizeButton(Glyph::plus, QStringLiteral("fewerColumns"), strings.fewerColumns(), this);
    m_moreRows = makeSizeButton(Glyph::minus, QStringLiteral("moreRows"), strings.moreRows(), this);
    m_fewerRows = makeSizeButton(Glyph::plus, QStringLiteral("fewerRows"), strings.fewerRows(), this);
    m_alarmHistory =
        makeSizeButton(Glyph::bell, QStringLiteral("alarmHistory"), ReviewStrings::of(locale()).alarmHistory(), this);
    m_alarmHistory->setIcon(ReviewIcons::alarmList(Qt::white));
    connect(m_alarmHistory, &QToolButton::clicked, this, &MonitorGridView::alarmHistoryRequested);
    // Each step goes from what is shown, which may be less than the preference on a small screen.
    connect(m_moreColumns, &QToolButton::clicked, this, [this] {
        if (shownColumns() < std::min(kMaxColumn, fitColumns()))
            m_bloc.setColumn(shownColumns() + 1);
    });
    connect(m_fewerColumns, &QToolButton::clicked, this, [this] {
        if (shownColumns() > kMinColumn)
            m_bloc.setColumn(shownColumns() - 1);
    });
    connect(m_moreRows, &QToolButton::clicked, this, [this] {
        if (shownRows() < std::min(kMaxRow, fitRows()))
            m_bloc.setRow(shownRows() + 1);
    });
    connect(m_fewerRows, &QToolButton::clicked, this, [this] {
        if (shownRows() > kMinRow)
            m_bloc.setRow(shownRows() - 1);
    });
    connect(&m_bloc, &CentralPulsaBloc::changed, this, [this] {
        updateSizeButtons();
        relayout();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
    // Presses anywhere in the grid hold a new order until they end: the filter sees them before
    // whichever tile or control takes them.
    qApp->installEventFilter(this);

    // Before the first sorted list arrives, the units as they are now.
    setUnits(m_bloc.monitorUnits());
    m_unitsSubscription = m_bloc.monitorUnitsStream().listen(
        [this](const PulsaClientBlocBase::MonitorUnitList& units) { onSortedUnits(units); });
    updateSizeButtons();
}

MonitorGridView::~MonitorGridView()
{
    // Nothing reaches the grid while its members go: focus changes and events from the children
    // being deleted included.
    qApp->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
    // Tiles refer to their units, so they go before the units can; nothing rebuilds them meanwhile.
    disconnect(m_scroll->verticalScrollBar(), nullptr, this, nullptr);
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
    auto* corner = new AlarmStatus(*unit);
    connect(corner, &AlarmStatus::menuOpened, this, &MonitorGridView::holdWhileOpen);
    connect(corner, &AlarmStatus::rebuilt, this, &MonitorGridView::orderFocusChainLater);
    inputs.alarmCorner = corner;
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

bool MonitorGridView::isHoldingOrder() const
{
    if (m_pressInGrid && QGuiApplication::mouseButtons() != Qt::NoButton)
        return true;
    return std::any_of(m_openMenus.begin(), m_openMenus.end(),
                       [](const QPointer<QMenu>& m) { return m && m->isVisible(); });
}

void MonitorGridView::onSortedUnits(std::vector<std::shared_ptr<ClientMonitorUnit>> units)
{
    if (isHoldingOrder()) {
        m_heldUnits = std::move(units);
        if (!m_holdLimit.isActive())
            m_holdLimit.start(kLongestHold, [this] { applyHeldOrder(); });
        return;
    }
    m_heldUnits.reset();
    m_holdLimit.cancel();
    setUnits(std::move(units));
}

void MonitorGridView::applyHeldOrderLater()
{
    Scheduler::instance().post([self = QPointer<MonitorGridView>(this)] {
        if (!self)
            return;
        std::erase_if(self->m_openMenus, [](const QPointer<QMenu>& m) { return !m || !m->isVisible(); });
        if (!self->isHoldingOrder())
            self->applyHeldOrder();
    });
}

void MonitorGridView::applyHeldOrder()
{
    m_holdLimit.cancel();
    if (!m_heldUnits)
        return;
    auto units = std::move(*m_heldUnits);
    m_heldUnits.reset();
    setUnits(std::move(units));
}

void MonitorGridView::holdWhileOpen(QMenu* menu)
{
    m_openMenus.emplace_back(menu);
    connect(menu, &QMenu::aboutToHide, this, &MonitorGridView::applyHeldOrderLater);
    connect(menu, &QObject::destroyed, this, &MonitorGridView::applyHeldOrderLater);
}

void MonitorGridView::setUnits(std::vector<std::shared_ptr<ClientMonitorUnit>> units)
{
    // Drop the tiles of units that left; a tile refers to its unit, so it goes before the unit can.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        const bool kept = std::any_of(units.begin(), units.end(), [&](const auto& u) { return u.get() == it->first; });
        if (kept) {
            ++it;
        } else {
            m_offScreenSince.erase(it->first);
            delete it->second.data();
            it = m_tiles.erase(it);
        }
    }
    m_units = std::move(units);
    relayout();
}

int MonitorGridView::fitColumns() const
{
    return std::max(1, m_scroll->viewport()->width() / kMinTileWidth);
}

int MonitorGridView::fitRows() const
{
    return std::max(1, m_scroll->viewport()->height() / kMinTileHeight);
}

int MonitorGridView::shownColumns() const
{
    return std::max(1, std::min(m_bloc.column(), fitColumns()));
}

int MonitorGridView::shownRows() const
{
    return std::max(1, std::min(m_bloc.row(), fitRows()));
}

QSize MonitorGridView::cellSize() const
{
    const QSize area = m_scroll->viewport()->size();
    return {area.width() / shownColumns(), area.height() / shownRows()};
}

QRect MonitorGridView::cellRect(int index) const
{
    // Cell edges are rounded from exact fractions so that the cells tile the viewport without gaps.
    const int columns = shownColumns();
    const QSize viewport = m_scroll->viewport()->size();
    const qreal cellW = qreal(viewport.width()) / columns;
    const qreal cellH = qreal(viewport.height()) / shownRows();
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
    const int columns = shownColumns();
    const int cells = int(m_units.size()) + 1;
    const int rowsUsed = (cells + columns - 1) / columns;
    // The content keeps the height of every row, tile or not, so the scroll bar reaches every unit.
    // Resizing it may move the scroll bar, which syncs the tiles already; once more here covers the
    // changes that leave the scroll bar where it was.
    const QSize viewport = m_scroll->viewport()->size();
    const qreal cellH = qreal(viewport.height()) / shownRows();
    {
        const QScopedValueRollback relaying(m_relayingOut, true);
        m_content->resize(viewport.width(), int(std::ceil(rowsUsed * cellH)));
    }
    syncTiles();
    m_connect->setGeometry(cellRect(int(m_units.size())));
    orderFocusChainLater();
}

void MonitorGridView::syncTiles(bool scrolled)
{
    // Building and dropping tiles does not move the scroll bar, but guard against being re-entered
    // from inside anyway: the outer pass runs again instead.
    m_syncScrolled = m_syncScrolled || scrolled;
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        const bool byScroll = std::exchange(m_syncScrolled, false);
        const int columns = shownColumns();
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
        const Micros now = Scheduler::instance().monotonicNow();
        std::optional<Micros> nextDrop;
        for (auto it = m_tiles.begin(); it != m_tiles.end();) {
            const auto found = indexOf.find(it->first);
            bool keep = found != indexOf.end() && it->second && inReach(found->second / columns);
            if (keep && onScreen(found->second / columns)) {
                m_offScreenSince.erase(it->first);
            } else if (keep) {
                // Just moved off screen: kept only if a scroll moved it.
                auto since = m_offScreenSince.find(it->first);
                if (since == m_offScreenSince.end() && byScroll)
                    since = m_offScreenSince.emplace(it->first, now).first;
                const Micros dropAt = since == m_offScreenSince.end() ? now : since->second + kOffScreenKeep;
                keep = now < dropAt;
                if (keep)
                    nextDrop = std::min(nextDrop.value_or(dropAt), dropAt);
            }
            if (keep) {
                ++it;
            } else {
                m_offScreenSince.erase(it->first);
                delete it->second.data();
                it = m_tiles.erase(it);
            }
        }
        // Re-armed only when the earliest drop changes, not on every step of a scroll.
        if (!nextDrop)
            m_offScreenDrop.cancel();
        else if (!m_offScreenDrop.isActive() || m_offScreenDropAt != *nextDrop)
            m_offScreenDrop.start(*nextDrop - now, [this] { syncTiles(); });
        m_offScreenDropAt = nextDrop.value_or(Micros{});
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
    refreshHover();
    orderFocusChainLater();
}

void MonitorGridView::postOnce(bool MonitorGridView::*posted, void (MonitorGridView::*work)())
{
    if (this->*posted)
        return;
    this->*posted = true;
    Scheduler::instance().post([self = QPointer<MonitorGridView>(this), posted, work] {
        if (!self)
            return;
        self->*posted = false;
        (self.data()->*work)();
    });
}

void MonitorGridView::refreshHoverLater()
{
    postOnce(&MonitorGridView::m_hoverRefreshPosted, &MonitorGridView::refreshHover);
}

void MonitorGridView::refreshHover()
{
    // Asking for the pointer's place costs a round trip to the display: only while it is over the
    // window, and only when tiles moved (a sort, a scroll, a resize), never per frame.
    const bool pointerInWindow = window()->underMouse();
    const QPoint pointer = pointerInWindow ? QCursor::pos() : QPoint();
    const bool inViewport =
        pointerInWindow && m_scroll->viewport()->rect().contains(m_scroll->viewport()->mapFromGlobal(pointer));
    const QPoint inContent = m_content->mapFromGlobal(pointer);
    for (auto& [unit, tile] : m_tiles)
        if (tile)
            tile->setHovered(inViewport && tile->geometry().contains(inContent));
}

void MonitorGridView::endPassLater()
{
    postOnce(&MonitorGridView::m_passEndPosted, &MonitorGridView::endPass);
}

void MonitorGridView::endPass()
{
    m_builtInPass = 0;
    if (std::exchange(m_syncAtPassEnd, false))
        syncTiles();
}

void MonitorGridView::placeSizeButtons()
{
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int half = kSizeButton / 2;
    m_moreColumns->move(area.left() - half, area.center().y() - half);
    // Clear of the scroll bar in the right margin while it shows.
    const int right =
        m_scrollBar->isVisibleTo(this) ? width() - kScrollBarWidth - kSizeButton : area.right() + 1 - half;
    m_fewerColumns->move(right, area.center().y() - half);
    m_moreRows->move(area.center().x() - half, area.top() - half);
    m_fewerRows->move(area.center().x() - half, area.bottom() + 1 - half);
    m_alarmHistory->move(area.left() - half, area.bottom() + 1 - half);
    for (auto* b : {m_moreColumns, m_fewerColumns, m_moreRows, m_fewerRows, m_alarmHistory})
        b->raise();
}

void MonitorGridView::placeScrollBar()
{
    m_scrollBar->setGeometry(width() - kScrollBarWidth, kMargin, kScrollBarWidth, std::max(0, height() - 2 * kMargin));
    m_scrollBar->raise();
}

void MonitorGridView::updateSizeButtons()
{
    m_moreColumns->setEnabled(shownColumns() < std::min(kMaxColumn, fitColumns()));
    m_fewerColumns->setEnabled(shownColumns() > kMinColumn);
    m_moreRows->setEnabled(shownRows() < std::min(kMaxRow, fitRows()));
    m_fewerRows->setEnabled(shownRows() > kMinRow);
}

void MonitorGridView::resizeEvent(QResizeEvent*)
{
    {
        const QScopedValueRollback relaying(m_relayingOut, true);
        m_scroll->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
    }
    placeScrollBar();
    placeSizeButtons();
    relayout();
}

bool MonitorGridView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
        case QEvent::Resize:
            if (watched == m_scroll->viewport()) {
                updateSizeButtons();
                relayout();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (auto* w = qobject_cast<QWidget*>(watched); w && (w == this || isAncestorOf(w)))
                m_pressInGrid = true;
            break;
        case QEvent::Enter:
        case QEvent::Leave:
            // Qt tells only the widgets it last saw under the pointer, which after a sort may be
            // a tile that has moved away.
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == window())
                refreshHoverLater();
            break;
        case QEvent::MouseButtonRelease:
            if (m_pressInGrid && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                m_pressInGrid = false;
                applyHeldOrderLater();
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

MonitorUnitItem* MonitorGridView::ensureTile(int index)
{
    scrollToCell(index);
    const auto& unit = m_units[std::size_t(index)];
    if (auto* tile = tileOf(*unit))
        return tile;
    // Its cell is on screen now; the pass's budget may have left it for later: it is wanted now.
    auto* tile = buildTile(unit, cellRect(index));
    m_tiles[unit.get()] = tile;
    orderFocusChainLater();
    return tile;
}

void MonitorGridView::scrollToCell(int index)
{
    const QRect cell = cellRect(index);
    m_scroll->ensureVisible(cell.center().x(), cell.center().y(), cell.width() / 2, cell.height() / 2);
}

void MonitorGridView::onFocusChanged(QWidget* now)
{
    // A press gives focus to what it lands on; scrolling then would move the tile away from under
    // the pointer before the release.
    if (!now || !m_content->isAncestorOf(now) || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // Whatever the keyboard reaches in a cell is scrolled into view with its whole cell.
    for (int i = 0; i < int(m_units.size()); ++i) {
        MonitorUnitItem* tile = tileOf(*m_units[std::size_t(i)]);
        if (tile && (tile == now || tile->isAncestorOf(now))) {
            scrollToCell(i);
            return;
        }
    }
    if (m_connect->isAncestorOf(now))
        scrollToCell(int(m_units.size()));
}

bool MonitorGridView::focusNextPrevChild(bool next)
{
    // Only the step from one unit's tile (or its controls) to the next or previous unit's tile is
    // decided here, so a tile not built yet is built when Tab reaches it. Every other step follows
    // the focus chain, which orderFocusChain keeps in grid order.
    QWidget* focus = QApplication::focusWidget();
    int index = -1;
    bool onTile = false;
    bool onLastControl = false;
    for (int i = 0; focus && i < int(m_units.size()); ++i) {
        MonitorUnitItem* tile = tileOf(*m_units[std::size_t(i)]);
        if (!tile || (tile != focus && !tile->isAncestorOf(focus)))
            continue;
        index = i;
        onTile = tile == focus;
        QList<QWidget*> stops;
        for (QWidget* w : tile->tabStops())
            if (w->isVisibleTo(tile) && w->isEnabled())
                stops.append(w);
        onLastControl = (onTile && stops.isEmpty()) || (!stops.isEmpty() && stops.last() == focus);
        break;
    }
    const bool leavesUnit = index >= 0 && (next ? onLastControl : onTile);
    const int target = index + (next ? 1 : -1);
    if (leavesUnit && target >= 0 && target < int(m_units.size()) && !tileOf(*m_units[std::size_t(target)])) {
        MonitorUnitItem* tile = ensureTile(target);
        orderFocusChain();
        if (next) {
            tile->setFocus(Qt::TabFocusReason);
        } else {
            // Backwards, the last control of the previous unit comes first.
            QWidget* last = tile;
            for (QWidget* w : tile->tabStops())
                if (w->isVisibleTo(tile) && w->isEnabled())
                    last = w;
            last->setFocus(Qt::BacktabFocusReason);
        }
        return true;
    }
    orderFocusChain();
    return QWidget::focusNextPrevChild(next);
}

void MonitorGridView::orderFocusChainLater()
{
    postOnce(&MonitorGridView::m_focusOrderPosted, &MonitorGridView::orderFocusChain);
}

void MonitorGridView::orderFocusChain()
{
    QList<QWidget*> order;
    for (const auto& unit : m_units) {
        if (MonitorUnitItem* tile = tileOf(*unit)) {
            order.append(tile);
            order.append(tile->tabStops());
        }
    }
    order.append(static_cast<QWidget*>(m_connect->button()));
    order.append({m_moreRows, m_moreColumns, m_fewerColumns, m_fewerRows, m_alarmHistory});
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace pulsa
