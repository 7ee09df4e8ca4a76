// Measures the live ECG chart: the UI-thread time to draw and repaint one tile frame (grid and pulse cached,
// the faded trace brought up to date and composed over them), and the CPU used by 24 live tile charts
// at 24 frames per second fed at 128 samples per second, offscreen with the real scheduler and event loop.

#include "core/qt_scheduler.h"
#include "ui/ecg_chart.h"

#include "event_loop.h"
#include "process_stats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pulsa;

namespace {

// A plausible ECG-like waveform in µV at 128 Hz (about 75 beats per minute).
int sampleAt(long i)
{
    const double t = static_cast<double>(i) / 128.0;
    const double phase = std::fmod(t, 0.8);
    double v = 80 * std::sin(2 * M_PI * t / 4.0);
    v += 150 * std::exp(-std::pow((phase - 0.15) / 0.03, 2));    // P
    v += 1200 * std::exp(-std::pow((phase - 0.30) / 0.012, 2));  // R
    v -= 250 * std::exp(-std::pow((phase - 0.33) / 0.01, 2));    // S
    v += 300 * std::exp(-std::pow((phase - 0.55) / 0.05, 2));    // T
    return static_cast<int>(v);
}

std::vector<int> samples(long from, int count)
{
    std::vector<int> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = sampleAt(from + i);
    return v;
}

struct Stats {
    double median = 0;
    double p95 = 0;
};

// CPU time of the calling thread: on a shared machine this is steadier than wall time, and it is
// what a frame costs the UI thread.
double threadCpuMs()
{
    return bench::threadCpuSeconds() * 1e3;
}

struct FrameStats {
    Stats cpu;
    Stats wall;
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[static_cast<std::size_t>(ms.size() * 0.95)]};
}

// One tile frame: five samples placed on the sweep, then a synchronous repaint of the chart.
FrameStats frameTime(QSize size)
{
    EcgChart chart(nullptr, EcgChartParams::tile());
    chart.resize(size);
    chart.show();
    QApplication::processEvents();
    long next = 0;
    // One and a half sweeps, so both trace series hold a long stretch of trace.
    const int warm = static_cast<int>(*chart.controller(0).fifoCapacity() * 1.5);
    chart.drawFrame(samples(next, warm));
    next += warm;
    chart.repaint();

    std::vector<double> cpuMs;
    std::vector<double> wallMs;
    QElapsedTimer t;
    for (int i = 0; i < 3000; ++i) {
        const auto batch = samples(next, 5);
        next += 5;
        const double cpu0 = threadCpuMs();
        t.start();
        chart.drawFrame(batch);
        chart.rowChart(0)->repaint();
        wallMs.push_back(t.nsecsElapsed() / 1e6);
        cpuMs.push_back(threadCpuMs() - cpu0);
    }
    const FrameStats s{stats(cpuMs), stats(wallMs)};
    std::printf(
        "frame %dx%d px (%zu frames): UI-thread cpu median %.3f ms p95 %.3f ms; wall median %.3f ms p95 %.3f ms\n",
        size.width(), size.height(), cpuMs.size(), s.cpu.median, s.cpu.p95, s.wall.median, s.wall.p95);
    return s;
}

// 24 tiles in one window, each fed 16 samples every 125 ms, for `seconds` of real time.
double wardCpuPercent(int seconds)
{
    constexpr int kCharts = 24;
    QWidget window;
    auto* grid = new QGridLayout(&window);
    grid->setSpacing(4);
    std::vector<std::unique_ptr<Stream<std::vector<int>>>> streams;
    std::vector<EcgChart*> charts;
    for (int i = 0; i < kCharts; ++i) {
        streams.push_back(std::make_unique<Stream<std::vector<int>>>());
        auto* chart = new EcgChart(*streams.back(), EcgChartParams::tile());
        chart->setFixedSize(400, 150);
        grid->addWidget(chart, i / 6, i % 6);
        charts.push_back(chart);
    }
    window.show();
    QApplication::processEvents();

    long next = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        for (int i = 0; i < kCharts; ++i)
            streams[i]->add(samples(next + i * 37, 16));
        next += 16;
    });
    // Fill the pacing backlog first, as a running ward would be.
    feed.start(125);
    bench::runEventLoop(4000);

    const double cpu0 = bench::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    bench::runEventLoop(seconds * 1000);
    const double cpu = bench::processCpuSeconds() - cpu0;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    feed.stop();
    std::size_t backlog = 0;
    for (auto* c : charts)
        backlog = std::max(backlog, c->pendingSampleCount());
    const double pct = 100.0 * cpu / elapsed;
    std::printf("24 charts for %.1f s: cpu %.2f s = %.1f %% of one core (largest backlog %zu samples)\n", elapsed, cpu,
                pct, backlog);
    return pct;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QApplication app(argc, argv);
    QtScheduler scheduler;
    Scheduler::setInstance(&scheduler);

    const FrameStats tile = frameTime(QSize(400, 150));
    const FrameStats large = frameTime(QSize(600, 220));
    const double cpu = wardCpuPercent(10);

    Scheduler::setInstance(nullptr);
    std::printf(
        "ms_per_tile_frame=%.3f ms_per_large_frame=%.3f cpu_pct_24_charts=%.1f wall_ms_per_tile_frame=%.3f "
        "wall_ms_per_large_frame=%.3f\n",
        tile.cpu.median, large.cpu.median, cpu, tile.wall.median, large.wall.median);
    return 0;
}
