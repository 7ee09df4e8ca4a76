#pragma once
// The benchmark's probe sink: follows every tile the monitor grid has built (its unit, ECG chart,
// heart-rate panel and alarm corner; the grid builds tiles only for cells on screen) and turns the
// station's probe calls and the charts' paint events into frame intervals, sample accounting and
// display latencies. All storage is sized when the tiles are first tracked, so a long run measures
// the station's memory, not the probe's.

#include "core/perf_probe.h"
#include "core/stream.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pulsa {
class FifoChart;
class MonitorGridView;
class MonitorUnitItem;
}  // namespace pulsa

namespace station_load {

// Milliseconds in 0.1 ms bins up to a ceiling, plus one overflow bin; no allocation after construction.
class MsHistogram {
public:
    MsHistogram() : MsHistogram(2000.0) {}
    explicit MsHistogram(double maxMs);
    void add(double ms);
    void clear();
    std::int64_t count() const { return m_count; }
    // The smallest bin edge below which a share p (0..1) of the values lie; NaN when empty.
    double percentile(double p) const;
    double max() const { return m_max; }
    double mean() const { return m_count ? m_sum / m_count : 0.0; }

private:
    static constexpr double kBinMs = 0.1;
    std::vector<std::int32_t> m_bins;
    std::int64_t m_overflow = 0;
    std::int64_t m_count = 0;
    double m_sum = 0;
    double m_max = 0;
};

// Intervals between frames, with the share inside a tolerance band.
struct IntervalStats {
    MsHistogram histogram{1000.0};
    std::int64_t within = 0;
    void clear()
    {
        histogram.clear();
        within = 0;
    }
};

class LoadProbe : public QObject, public pulsa::PerfProbeSink {
public:
    static constexpr double kFrameMs = 1000.0 / 24.0;
    static constexpr double kFrameToleranceMs = 8.0;

    explicit LoadProbe(int expectedUnits);
    ~LoadProbe() override;

    // Follows every tile of the grid (new and rebuilt ones too), lets go of the units whose tile is
    // gone and works out which are on screen; call again after the grid re-sorted or scrolled.
    void track(pulsa::MonitorGridView& grid);
    // Counts the repaint passes of the station's window.
    void watchWindow(QWidget* window);
    // Starts the measuring window: clears intervals and latencies and takes the first sample snapshot.
    void startMeasuring();
    // Ends it with the second snapshot; pending displays older than a second count as missed.
    void stopMeasuring();

    struct Results {
        int units = 0;
        int visibleCharts = 0;
        int rebuiltTiles = 0;
        std::int64_t paintPasses = 0;  // repaints of the whole window (each paints every dirty widget)
        // A frame is the first full-chart paint of a visible chart after it drew new samples: what
        // shows the sweep move on. Painting the same frame again (a tile moved by a re-sort, a
        // neighbour's change) moves nothing on screen, and is counted apart.
        std::int64_t paintFrames = 0;
        std::int64_t repaints = 0;     // full-chart paints of visible charts showing no new samples
        IntervalStats paintIntervals;  // between frames
        IntervalStats tickIntervals;   // between paced frames (drawFrame) of visible charts
        // Sample accounting covers the charts that existed for the whole window, one per unit.
        int accountedCharts = 0;
        std::int64_t samplesReceived = 0;  // by the units of those charts, in the window
        std::int64_t samplesDrawn = 0;
        std::int64_t backlogChange = 0;
        std::int64_t samplesUnaccounted = 0;  // |received − drawn − backlog change|, summed per chart
        double minReceiveRatio = 0;           // samples received ÷ (128 per second × window), per chart
        double maxReceiveRatio = 0;
        std::int64_t maxBacklog = 0;
        std::int64_t visibleDrawn = 0;  // samples drawn by visible charts
        MsHistogram rateLatency;
        std::int64_t rateMissed = 0;
        MsHistogram alarmLatency;
        std::int64_t alarmMissed = 0;
        std::int64_t alarmsRaised = 0;  // all units, in the window
    };
    Results results(double windowSeconds) const;

    // PerfProbeSink
    void ecgFrameDrawn(const void* chart, int samples) override;
    void parameterArrived(int unitId, std::optional<int> hr) override;
    void rateShown(const void* panel, std::optional<int> rate) override;
    void alarmRaised(int unitId) override;
    void alarmShown(int unitId, bool active) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Unit {
        int unitId = 0;
        QPointer<pulsa::MonitorUnitItem> tile;
        bool hadTile = false;
        int generation = 0;  // counts the tiles this unit has had
        const void* chart = nullptr;
        const void* hrPanel = nullptr;
        pulsa::FifoChart* row = nullptr;
        bool visible = false;
        pulsa::Subscription ecg;
        std::int64_t received = 0;
        std::int64_t drawn = 0;
        double lastTick = -1;
        double lastPaint = -1;
        bool frameDrawn = false;  // drew samples since its last full paint
        std::int64_t paints = 0;
        std::optional<double> paramAt;
        std::optional<int> paramHr;
        bool paramVisible = false;
        std::optional<double> alarmAt;
        bool alarmVisible = false;
        std::int64_t maxPending = 0;
        // Snapshots at the start and end of the window: received, drawn, pending, and the tile's
        // generation (-1 without a tile).
        std::int64_t r0 = 0, d0 = 0, q0 = 0, r1 = 0, d1 = 0, q1 = 0;
        int g0 = -1, g1 = -1;
    };

    double now() const;
    // Adds the interval from `last` to t (when there was a last) and makes t the last.
    static void addFrameInterval(IntervalStats& stats, double& last, double t);
    Unit* unitById(int unitId);
    std::int64_t pendingOf(const Unit& u) const;
    void snapshot(bool start);

    Clock::time_point m_origin = Clock::now();
    bool m_measuring = false;
    std::vector<Unit> m_units;
    std::unordered_map<int, std::size_t> m_byUnitId;
    std::unordered_map<const void*, std::size_t> m_byChart;
    std::unordered_map<const void*, std::size_t> m_byPanel;
    std::unordered_map<const QObject*, std::size_t> m_byRow;
    int m_rebuiltTiles = 0;
    const QObject* m_window = nullptr;
    Results m_results;
};

// One line "p50 p99 max (n)" of a latency histogram, in ms.
std::string describe(const MsHistogram& h);

}  // namespace station_load
