#include "load_probe.h"

#include "app/monitor_grid_view.h"
#include "fifochart/fifo_chart.h"
#include "ui/ecg_chart.h"
#include "ui/monitor_unit_item.h"
#include "ui/rate_panel.h"

#include <QEvent>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace station_load {

MsHistogram::MsHistogram(double maxMs) : m_bins(static_cast<std::size_t>(maxMs / kBinMs) + 1, 0) {}

void MsHistogram::add(double ms)
{
    ms = std::max(0.0, ms);
    const auto bin = static_cast<std::size_t>(ms / kBinMs);
    if (bin < m_bins.size())
        ++m_bins[bin];
    else
        ++m_overflow;
    ++m_count;
    m_sum += ms;
    m_max = std::max(m_max, ms);
}

void MsHistogram::clear()
{
    std::fill(m_bins.begin(), m_bins.end(), 0);
    m_overflow = 0;
    m_count = 0;
    m_sum = 0;
    m_max = 0;
}

double MsHistogram::percentile(double p) const
{
    if (m_count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const auto rank = static_cast<std::int64_t>(std::ceil(p * static_cast<double>(m_count)));
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        seen += m_bins[i];
        if (seen >= std::max<std::int64_t>(1, rank))
            return std::min(m_max, (static_cast<double>(i) + 1) * kBinMs);
    }
    return m_max;
}

std::string describe(const MsHistogram& h)
{
    if (h.count() == 0)
        return "none";
    char text[96];
    std::snprintf(text, sizeof text, "p50 %.1f  p99 %.1f  max %.1f ms (n=%lld)", h.percentile(0.5), h.percentile(0.99),
                  h.max(), static_cast<long long>(h.count()));
    return text;
}

LoadProbe::LoadProbe(int expectedUnits)
{
    m_units.reserve(static_cast<std::size_t>(std::max(expectedUnits, 1)) * 2);
    m_byUnitId.reserve(m_units.capacity());
    m_byChart.reserve(m_units.capacity());
    m_byPanel.reserve(m_units.capacity());
    m_byRow.reserve(m_units.capacity());
    pulsa::PerfProbe::setSink(this);
}

LoadProbe::~LoadProbe()
{
    if (pulsa::PerfProbe::sink() == this)
        pulsa::PerfProbe::setSink(nullptr);
}

double LoadProbe::now() const
{
    return std::chrono::duration<double, std::milli>(Clock::now() - m_origin).count();
}

LoadProbe::Unit* LoadProbe::unitById(int unitId)
{
    const auto it = m_byUnitId.find(unitId);
    return it == m_byUnitId.end() ? nullptr : &m_units[it->second];
}

std::int64_t LoadProbe::pendingOf(const Unit& u) const
{
    if (!u.tile || !u.tile->ecgChart())
        return 0;
    return static_cast<std::int64_t>(u.tile->ecgChart()->pendingSampleCount());
}

void LoadProbe::track(pulsa::MonitorGridView& grid)
{
    // A unit whose tile the grid dropped (scrolled far off screen) draws nothing until it gets a new
    // one; stop counting its samples, as nothing of the station's own listens to them either.
    for (auto& u : m_units) {
        if (!u.tile) {
            u.ecg.cancel();
            u.visible = false;
        }
    }
    for (const auto& unit : grid.units()) {
        pulsa::MonitorUnitItem* tile = grid.tileOf(*unit);
        if (!tile || !tile->ecgChart())
            continue;
        std::size_t index;
        if (auto it = m_byUnitId.find(unit->unitId()); it != m_byUnitId.end()) {
            index = it->second;
        } else {
            if (m_units.size() == m_units.capacity())
                continue;  // more units than expected: leave them out rather than move the records
            index = m_units.size();
            m_units.emplace_back();
            m_units[index].unitId = unit->unitId();
            m_byUnitId[unit->unitId()] = index;
        }
        Unit& u = m_units[index];
        if (u.tile != tile) {
            if (u.hadTile)
                ++m_rebuiltTiles;
            u.hadTile = true;
            ++u.generation;
            u.tile = tile;
            u.chart = tile->ecgChart();
            u.hrPanel = tile->heartRatePanel();
            u.row = tile->ecgChart()->rowChart(0);
            m_byChart[u.chart] = index;
            m_byPanel[u.hrPanel] = index;
            m_byRow[u.row] = index;
            u.row->installEventFilter(this);
            // A later tile may be built at the same address: forget these keys as the tile goes.
            const void* chart = u.chart;
            const void* panel = u.hrPanel;
            const QObject* row = u.row;
            connect(tile, &QObject::destroyed, this, [this, chart, panel, row] {
                m_byChart.erase(chart);
                m_byPanel.erase(panel);
                m_byRow.erase(row);
            });
            u.ecg = unit->ecgStream().listen(
                [this, index](const std::vector<int>& chunk) { m_units[index].received += chunk.size(); });
            u.lastPaint = u.lastTick = -1;
            u.frameDrawn = false;
        }
        // On screen: the tile is all but fully inside the grid's viewport.
        const QRect shown = tile->visibleRegion().boundingRect();
        const bool visible =
            tile->isVisible() && shown.width() >= tile->width() * 9 / 10 && shown.height() >= tile->height() * 9 / 10;
        if (visible != u.visible)
            u.lastPaint = u.lastTick = -1;
        u.visible = visible;
        u.maxPending = std::max(u.maxPending, pendingOf(u));
    }
}

void LoadProbe::watchWindow(QWidget* window)
{
    m_window = window;
    window->installEventFilter(this);
}

void LoadProbe::snapshot(bool start)
{
    for (auto& u : m_units) {
        const std::int64_t q = pendingOf(u);
        const int generation = u.tile ? u.generation : -1;
        if (start) {
            u.r0 = u.received;
            u.d0 = u.drawn;
            u.q0 = q;
            u.g0 = generation;
        } else {
            u.r1 = u.received;
            u.d1 = u.drawn;
            u.q1 = q;
            u.g1 = generation;
        }
    }
}

void LoadProbe::startMeasuring()
{
    m_results = Results{};
    for (auto& u : m_units) {
        u.lastPaint = u.lastTick = -1;
        u.paints = 0;
        u.maxPending = pendingOf(u);
    }
    snapshot(true);
    m_measuring = true;
}

void LoadProbe::stopMeasuring()
{
    snapshot(false);
    m_measuring = false;
    const double t = now();
    for (auto& u : m_units) {
        if (u.paramAt && u.paramVisible && t - *u.paramAt > 1000)
            ++m_results.rateMissed;
        if (u.alarmAt && u.alarmVisible && t - *u.alarmAt > 1000)
            ++m_results.alarmMissed;
    }
}

LoadProbe::Results LoadProbe::results(double windowSeconds) const
{
    Results r = m_results;
    r.units = static_cast<int>(m_units.size());
    r.rebuiltTiles = m_rebuiltTiles;
    r.minReceiveRatio = std::numeric_limits<double>::infinity();
    r.maxReceiveRatio = 0;
    const double expected = pulsa::EcgChart::kSamplesPerSecond * windowSeconds;
    for (const auto& u : m_units) {
        r.maxBacklog = std::max(r.maxBacklog, u.maxPending);
        if (u.visible) {
            ++r.visibleCharts;
            r.paintFrames += u.paints;
        }
        // A chart built, dropped or rebuilt inside the window starts or ends with samples it never
        // had; only charts that lived through the whole window are accounted.
        if (u.g0 < 0 || u.g0 != u.g1)
            continue;
        ++r.accountedCharts;
        const std::int64_t received = u.r1 - u.r0;
        const std::int64_t drawn = u.d1 - u.d0;
        const std::int64_t backlog = u.q1 - u.q0;
        r.samplesReceived += received;
        r.samplesDrawn += drawn;
        r.backlogChange += backlog;
        r.samplesUnaccounted += std::llabs(received - drawn - backlog);
        r.minReceiveRatio = std::min(r.minReceiveRatio, received / expected);
        r.maxReceiveRatio = std::max(r.maxReceiveRatio, received / expected);
        if (u.visible)
            r.visibleDrawn += drawn;
    }
    if (r.accountedCharts == 0)
        r.minReceiveRatio = 0;
    return r;
}

void LoadProbe::ecgFrameDrawn(const void* chart, int samples)
{
    const auto it = m_byChart.find(chart);
    if (it == m_byChart.end())
        return;
    Unit& u = m_units[it->second];
    u.drawn += samples;
    u.frameDrawn = true;
    if (!m_measuring || !u.visible)
        return;
    addFrameInterval(m_results.tickIntervals, u.lastTick, now());
}

void LoadProbe::addFrameInterval(IntervalStats& stats, double& last, double t)
{
    if (last >= 0) {
        const double interval = t - last;
        stats.histogram.add(interval);
        if (std::abs(interval - kFrameMs) <= kFrameToleranceMs)
            ++stats.within;
    }
    last = t;
}

bool LoadProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_measuring)
        return false;
    if (watched == m_window) {
        if (event->type() == QEvent::UpdateRequest)
            ++m_results.paintPasses;
        return false;
    }
    if (event->type() != QEvent::Paint)
        return false;
    const auto it = m_byRow.find(watched);
    if (it == m_byRow.end())
        return false;
    Unit& u = m_units[it->second];
    if (!u.visible || u.row != watched)
        return false;
    // A frame repaints the whole chart; smaller paints come from views laid over it.
    const QRect painted = static_cast<QPaintEvent*>(event)->rect();
    if (painted.width() < u.row->width() || painted.height() < u.row->height() * 9 / 10)
        return false;
    if (!u.frameDrawn) {
        ++m_results.repaints;
        return false;
    }
    u.frameDrawn = false;
    addFrameInterval(m_results.paintIntervals, u.lastPaint, now());
    ++u.paints;
    return false;
}

void LoadProbe::parameterArrived(int unitId, std::optional<int> hr)
{
    Unit* u = unitById(unitId);
    if (!u)
        return;
    // An update not shown before the next one arrived was never shown.
    if (m_measuring && u->paramAt && u->paramVisible)
        ++m_results.rateMissed;
    u->paramAt = now();
    u->paramHr = hr;
    u->paramVisible = u->visible;
}

void LoadProbe::rateShown(const void* panel, std::optional<int> rate)
{
    const auto it = m_byPanel.find(panel);
    if (it == m_byPanel.end())
        return;  // not a heart-rate panel
    Unit& u = m_units[it->second];
    // A paint before the update was delivered still shows the previous value.
    if (!u.paramAt || rate != u.paramHr)
        return;
    if (m_measuring && u.paramVisible)
        m_results.rateLatency.add(now() - *u.paramAt);
    u.paramAt.reset();
}

void LoadProbe::alarmRaised(int unitId)
{
    Unit* u = unitById(unitId);
    if (!u)
        return;
    if (m_measuring)
        ++m_results.alarmsRaised;
    if (u->alarmAt)
        return;  // the earlier condition is still waiting to be shown
    u->alarmAt = now();
    u->alarmVisible = u->visible;
}

void LoadProbe::alarmShown(int unitId, bool active)
{
    Unit* u = unitById(unitId);
    if (!u || !active || !u->alarmAt)
        return;
    if (m_measuring && u->alarmVisible)
        m_results.alarmLatency.add(now() - *u->alarmAt);
    u->alarmAt.reset();
}

}  // namespace station_load
