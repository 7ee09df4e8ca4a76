// Whole-station load: a bedside simulator child process with P patients on loopback, and the real station
// (the application frame with its monitor page and central state holder) built in this process, connected
// to it as the connect dialog does, with a grid of R × C visible tiles of about 300 × 220 px. After a
// warm-up it measures, over T seconds: the station's CPU (all its threads, as a share of one core) and
// RSS (read after free heap pages are handed back, as the station does once a minute); the frame
// intervals of every visible ECG chart (a frame is a paint that shows newly drawn samples); ECG samples
// received versus drawn per chart (the grid builds tiles only for cells on screen); and the time from a
// parameter update reaching its unit to the heart-rate panel painting it, and from an alarm batch check
// to the alarm corner painting the alarm.
// Then it scrolls one row at a time to the end and back and times each step (building a row of tiles).
// With --report S, a week's vital-signs report (10 080 records) is built and saved throughout the
// measured window, each S seconds after the previous one was written (0: back to back). With
// --journal FILE the station records every patient into that journal, as it does into its settings' one.
//
// usage: station_load_bench [--runs all|one|journal] [--rounds N] [--patients P] [--servers S] [--rows R]
//                           [--cols C] [--seconds T] [--warmup W] [--tile WxH | --window WxH] [--sim PATH]
//                           [--no-alarms] [--report S] [--journal FILE]
//   --runs all (default) measures three configurations: P patients with R × C visible, P patients with
//   half the rows visible, and R × C patients with R × C visible. They run interleaved, each block in a
//   fresh process (B A C B A C ...: see blockOrder), for N rounds (default 5); every figure and every
//   ratio is taken per round, and the last line gives the median over the rounds with its spread
//   (name_min, name_max).
//   --runs one measures the given configuration only: once in this process with --rounds 1, else in N
//   blocks with the same medians. Blocks last T seconds (default 60 for one configuration in this
//   process, 30 for blocks: one period of the alarm scenario). --servers S splits the patients over S
//   simulator processes (a patient's id repeats on each, as on a real ward). --tile sizes the window
//   for R × C tiles of that size; --window sets the window's size and the tiles follow from the grid.
//   --runs journal measures the given configuration without a journal and with one (FILE, or a new
//   one in a temporary folder, kept over the rounds as a station keeps its journal), interleaved in
//   blocks over the rounds, and compares them round by round.
//   Each block also measures how busy the rest of the machine was (every other process and steal) and
//   how fast it ran (see SpeedProbe, run in this process beside the block); a round is disturbed when
//   in one of its blocks others took more than --max-other percent of one core (default 25) or the
//   hypervisor stole more than 5 %, when the probe's work took more than --max-speed-change percent
//   longer (default 10) in its slowest block than in its fastest, or when in one of its blocks the
//   simulators took more than --max-sim-excess percent (default 25) more CPU than their median for
//   that configuration: its ratios would then compare two different machines. Disturbed rounds are
//   run again, up to N extra rounds in all (see runRounds).

#include "arguments.h"
#include "event_loop.h"
#include "load_probe.h"
#include "process_stats.h"
#include "report_load.h"
#include "sim_process.h"
#include "speed_probe.h"

#include "app/central_pulsa_bloc.h"
#include "app/memory_upkeep.h"
#include "app/monitor_grid_view.h"
#include "app/monitor_page.h"
#include "app/pulsa_app.h"
#include "app/station_runtime.h"
#include "core/in_memory_preferences.h"
#include "core/perf_probe.h"
#include "journal_link/registry_journal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace pulsa;
using namespace station_load;
using namespace pulsa::bench;

namespace {

struct Options {
    std::string runs = "all";
    int rounds = 5;
    int patients = 64;
    int servers = 1;
    int rows = 4;
    int cols = 6;
    int seconds = 0;  // 0: the default of the mode
    int warmup = 8;
    int tileWidth = 300;
    int tileHeight = 220;
    int windowWidth = 0;  // with --window: the window's size, not the tiles'
    int windowHeight = 0;
    int maxOtherPct = 25;
    int maxSpeedChangePct = 10;
    int maxSimExcessPct = 25;
    bool alarms = true;
    int reportPause = -1;  // seconds between reports; none without --report
    std::string journal;   // the journal's file; none without --journal
    std::string sim = PULSA_SIM_PROGRAM;
};

constexpr const char* kUsage =
    "usage: station_load_bench [--runs all|one|journal] [--rounds N] [--patients P] [--servers S] [--rows R]\n"
    "                          [--cols C] [--seconds T] [--warmup W] [--tile WxH | --window WxH] [--sim PATH]\n"
    "                          [--no-alarms] [--report S] [--max-other PCT] [--max-speed-change PCT]\n"
    "                          [--max-sim-excess PCT] [--journal FILE]\n";

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](int low, int high, int& out) { return nextNumberArgument(argc, argv, i, low, high, out); };
        bool ok = true;
        if (arg == "--runs" && i + 1 < argc) {
            o.runs = argv[++i];
            ok = o.runs == "all" || o.runs == "one" || o.runs == "journal";
        } else if (arg == "--rounds")
            ok = number(1, 99, o.rounds);
        else if (arg == "--patients")
            ok = number(1, 999, o.patients);
        else if (arg == "--servers")
            ok = number(1, 16, o.servers);
        else if (arg == "--max-other")
            ok = number(1, 1000, o.maxOtherPct);
        else if (arg == "--max-speed-change")
            ok = number(1, 1000, o.maxSpeedChangePct);
        else if (arg == "--max-sim-excess")
            ok = number(1, 1000, o.maxSimExcessPct);
        else if (arg == "--rows")
            ok = number(2, 4, o.rows);
        else if (arg == "--cols")
            ok = number(2, 6, o.cols);
        else if (arg == "--seconds")
            ok = number(1, 24 * 3600, o.seconds);
        else if (arg == "--warmup")
            ok = number(0, 600, o.warmup);
        else if (arg == "--tile" && i + 1 < argc)
            ok = std::sscanf(argv[++i], "%dx%d", &o.tileWidth, &o.tileHeight) == 2 && o.tileWidth >= 160 &&
                 o.tileHeight >= 160;
        else if (arg == "--window" && i + 1 < argc)
            ok = std::sscanf(argv[++i], "%dx%d", &o.windowWidth, &o.windowHeight) == 2 && o.windowWidth >= 640 &&
                 o.windowHeight >= 480 && o.windowWidth <= 7680 && o.windowHeight <= 4320;
        else if (arg == "--sim" && i + 1 < argc)
            o.sim = argv[++i];
        else if (arg == "--no-alarms")
            o.alarms = false;
        else if (arg == "--report")
            ok = number(0, 3600, o.reportPause);
        else if (arg == "--journal" && i + 1 < argc)
            o.journal = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath().toStdString();
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "station_load_bench: bad argument %s\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    if (o.servers > o.patients) {
        std::fprintf(stderr, "station_load_bench: more servers than patients\n%s", kUsage);
        return false;
    }
    return true;
}

// The alarm scenario's period (below). A block lasts a whole period by default, so what it measures
// does not depend on where in the period its window starts (how long the connect took).
constexpr int kScenarioPeriodSeconds = 30;

// Alarm excursions: the first twelve patients of the ward in turn hold their HR above their upper limit
// for 16 s (long enough for a whole batch of eight updates), every 30 s. With several servers the
// twelve are dealt round the servers (the first patients of each), one every 1.1 s as with one. They
// are the first tiles of the grid, and alarms keep them there, so every configuration shows them all.
// Returns the scenario file of server `server` of `servers`, each with `perServer` patients.
std::string writeAlarmScenario(int server, int servers, int perServer)
{
    char path[] = "/tmp/station_load_scenario_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    std::ofstream out(path);
    out << "{\"repeatEvery\": " << kScenarioPeriodSeconds << ", \"steps\": [";
    const char* separator = "";
    for (int i = server; i < std::min(12, servers * perServer); i += servers) {
        if (i / servers >= perServer)
            break;
        char step[160];
        std::snprintf(step, sizeof step,
                      "%s{\"at\": %.1f, \"rates\": {\"id\": \"P%03d\", \"hr\": \"above\", \"for\": 16}}", separator,
                      0.5 + 1.1 * i, i / servers + 1);
        out << step;
        separator = ", ";
    }
    out << "]}\n";
    return path;
}

std::string loadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---- one configuration, in this process ----

int runOne(const Options& o, int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The patients dealt over the servers, the first ones taking one more when they do not divide.
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int k = 0; k < o.servers; ++k) {
        const int patients = o.patients / o.servers + (k < o.patients % o.servers ? 1 : 0);
        const std::string scenario = o.alarms ? writeAlarmScenario(k, o.servers, patients) : std::string();
        auto sim = std::make_unique<SimProcess>();
        std::string error;
        const bool simStarted = sim->start(o.sim, patients, scenario, &error);
        if (!scenario.empty())
            std::remove(scenario.c_str());  // read by the simulator before its ready line
        if (!simStarted) {
            std::fprintf(stderr, "station_load_bench: %s\n", error.c_str());
            return 1;
        }
        sims.push_back(std::move(sim));
    }
    auto simsCpuSeconds = [&] {
        double sum = 0;
        for (const auto& sim : sims)
            sum += processCpuSeconds(sim->pid());
        return sum;
    };

    // The station's own start-up, with an in-memory preferences store so the benchmark neither reads
    // nor changes the user's grid size.
    StationServices services;
    services.preferences = [] { return std::make_shared<InMemoryPreferences>(); };
    StationRuntime runtime(argc, argv, std::move(services));

    LoadProbe probe(o.patients);
    JournalOptions journalOptions;
    journalOptions.path = o.journal;
    auto root = o.journal.empty() ? std::make_unique<MyApp>() : std::make_unique<MyApp>(journalOptions);
    CentralPulsaBloc& bloc = root->bloc();
    MonitorGridView& grid = *root->monitorPage().grid();
    bloc.setRow(o.rows);
    bloc.setColumn(o.cols);
    // Cells are (viewport ÷ columns) × (viewport ÷ rows): size the window, then correct for what the
    // page, margins and scroll bar take.
    QSize windowSize = o.windowWidth ? QSize(o.windowWidth, o.windowHeight)
                                     : QSize(o.cols * o.tileWidth + 2 * MonitorGridView::kMargin + 16,
                                             o.rows * o.tileHeight + 2 * MonitorGridView::kMargin);
    root->window().resize(windowSize);
    root->window().show();
    runEventLoop(300);

    int connected = 0;
    int settledCount = 0;
    for (const auto& sim : sims) {
        const PulsaServiceInfo server{serverKeyOf(sim->host(), sim->port()), sim->host(), sim->port()};
        bloc.onPulsaServerFound(server).then(
            [&](const std::shared_ptr<PulsaClient>& client) {
                connected += client != nullptr;
                ++settledCount;
            },
            [&](const Error&) { ++settledCount; });
    }
    const bool allShown = runEventLoopUntil(
        [&] {
            // Every patient listed, and a tile in every cell on screen (the grid builds no others).
            if (grid.units().size() < static_cast<std::size_t>(o.patients))
                return false;
            const QRect shown = grid.visibleContentRect();
            for (std::size_t i = 0; i < grid.units().size(); ++i)
                if (grid.cellRect(static_cast<int>(i)).intersects(shown) && !grid.tileOf(*grid.units()[i]))
                    return false;
            return true;
        },
        30000);
    if (settledCount < o.servers || connected < o.servers || !allShown) {
        std::fprintf(stderr,
                     "station_load_bench: the station did not show %d patients within 30 s (connected %d of %d "
                     "servers, shown %zu)\n",
                     o.patients, connected, o.servers, grid.units().size());
        return 1;
    }
    // Now that the grid scrolls (or not), fit the cells to the tile size asked for.
    for (int i = 0; i < 2 && !o.windowWidth; ++i) {
        const QSize cell = grid.cellSize();
        windowSize += QSize((o.tileWidth - cell.width()) * o.cols, (o.tileHeight - cell.height()) * o.rows);
        root->window().resize(windowSize);
        runEventLoop(200);
    }

    probe.track(grid);
    probe.watchWindow(&root->window());
    QTimer tracker;
    QObject::connect(&tracker, &QTimer::timeout, [&] { probe.track(grid); });
    tracker.start(1000);
    runEventLoop(o.warmup * 1000);

    const std::string loadBefore = loadAverage();
    ReportLoad reports(bloc, std::max(0, o.reportPause) * 1000);
    if (o.reportPause >= 0)
        reports.start();
    // Resident memory is read after handing free heap pages back, as the station does once a minute:
    // what the allocator keeps free between two trims (up to its trim threshold) belongs to no patient.
    auto trimmedResidentKb = [] {
        MemoryUpkeep::trim();
        return residentKb();
    };
    const long rss0 = trimmedResidentKb();
    probe.track(grid);
    probe.startMeasuring();
    const double cpu0 = processCpuSeconds();
    const double ui0 = threadCpuSeconds();
    const double sim0 = simsCpuSeconds();
    const MachineCpu machine0 = machineCpu();
    QElapsedTimer wall;
    wall.start();
    // After the first minute, the memory a longer run adds on top of the first minute's.
    long rssAfterMinute = 0;
    if (o.seconds > 120)
        QTimer::singleShot(60000, [&] { rssAfterMinute = trimmedResidentKb(); });
    runEventLoop(o.seconds * 1000);
    probe.track(grid);
    probe.stopMeasuring();
    reports.stop();
    const double window = wall.nsecsElapsed() / 1e9;
    const double cpu1 = processCpuSeconds();
    const double ui1 = threadCpuSeconds();
    const double sim1 = simsCpuSeconds();
    const MachineCpu machine1 = machineCpu();
    const long rss1Untrimmed = residentKb();
    const long rss1 = trimmedResidentKb();
    const long peak = peakResidentKb();
    const std::string loadAfter = loadAverage();

    const auto r = probe.results(window);

    // After the window: scrolling one row at a time to the end and back, the time each scroll step
    // takes to build the tiles of the row coming into view (and drop those beyond reach).
    MsHistogram scrollStep(1000.0);
    QScrollBar* bar = grid.scrollArea()->verticalScrollBar();
    if (bar->maximum() > 0) {
        const int step = grid.cellSize().height();
        auto scrollTo = [&](int value) {
            QElapsedTimer t;
            t.start();
            bar->setValue(value);
            scrollStep.add(t.nsecsElapsed() / 1e6);
            runEventLoop(100);  // painted and settled before the next step
        };
        for (int v = step; v < bar->maximum() + step; v += step)
            scrollTo(std::min(v, bar->maximum()));
        for (int v = bar->maximum() - step; v > -step; v -= step)
            scrollTo(std::max(v, 0));
    }
    const double cpuPct = 100.0 * (cpu1 - cpu0) / window;
    const double uiPct = 100.0 * (ui1 - ui0) / window;
    const double simPct = 100.0 * (sim1 - sim0) / window;
    // Everything else the machine did meanwhile: its busy time less the station's and the simulators'.
    const double otherPct =
        std::max(0.0, 100.0 * (machine1.busySeconds - machine0.busySeconds) / window - cpuPct - simPct);
    const double stealPct = 100.0 * (machine1.stealSeconds - machine0.stealSeconds) / window;
    const QSize cell = grid.cellSize();
    auto share = [](const IntervalStats& s) {
        return s.histogram.count() ? 100.0 * s.within / s.histogram.count() : 0.0;
    };
    const double framesOk = share(r.paintIntervals);
    const double ticksOk = share(r.tickIntervals);
    const double fps = r.visibleCharts ? r.paintFrames / window / r.visibleCharts : 0.0;
    const double repaintsPerSecond = r.visibleCharts ? r.repaints / window / r.visibleCharts : 0.0;

    std::printf(
        "station_load_bench: %d patients on %d server(s), grid %d x %d (%d charts on screen, tile %d x %d px, "
        "window %d x %d), %.0f s after %d s warm-up, platform %s, load average %s -> %s\n",
        o.patients, o.servers, o.rows, o.cols, r.visibleCharts, cell.width(), cell.height(), root->window().width(),
        root->window().height(), window, o.warmup, qgetenv("QT_QPA_PLATFORM").constData(), loadBefore.c_str(),
        loadAfter.c_str());
    std::printf("  CPU           %.1f %% of one core (UI thread %.1f %%, other threads %.1f %%); simulators %.1f %%\n",
                cpuPct, uiPct, cpuPct - uiPct, simPct);
    std::printf("  machine       other processes %.1f %% of one core, steal %.1f %%\n", otherPct, stealPct);
    std::printf(
        "  memory        RSS %.1f MB at the window's start, %.1f MB at its end (%+ld KB; %.1f MB before the trim), "
        "peak %.1f MB\n",
        rss0 / 1024.0, rss1 / 1024.0, rss1 - rss0, rss1Untrimmed / 1024.0, peak / 1024.0);
    if (rssAfterMinute)
        std::printf("                after the first minute of the window %.1f MB (%+ld KB since)\n",
                    rssAfterMinute / 1024.0, rss1 - rssAfterMinute);
    std::printf("  repaints      %.1f passes of the window per second\n", r.paintPasses / window);
    std::printf(
        "  frames        %lld painted, %.2f per chart per second; intervals %.2f %% within 41.7 +- 8 ms "
        "(mean %.2f, p1 %.1f, p99 %.1f, max %.1f ms); %.3f repaints of an unchanged frame per chart per second\n",
        static_cast<long long>(r.paintFrames), fps, framesOk, r.paintIntervals.histogram.mean(),
        r.paintIntervals.histogram.percentile(0.01), r.paintIntervals.histogram.percentile(0.99),
        r.paintIntervals.histogram.max(), repaintsPerSecond);
    std::printf("  pacing ticks  %.2f %% within 41.7 +- 8 ms (p1 %.1f, p99 %.1f, max %.1f ms)\n", ticksOk,
                r.tickIntervals.histogram.percentile(0.01), r.tickIntervals.histogram.percentile(0.99),
                r.tickIntervals.histogram.max());
    std::printf(
        "  samples       %d charts: received %lld (per chart %.3f..%.3f x 128/s), drawn %lld, backlog %+lld, "
        "unaccounted %lld; largest backlog %lld; visible charts drew %.1f/s each\n",
        r.accountedCharts, static_cast<long long>(r.samplesReceived), r.minReceiveRatio, r.maxReceiveRatio,
        static_cast<long long>(r.samplesDrawn), static_cast<long long>(r.backlogChange),
        static_cast<long long>(r.samplesUnaccounted), static_cast<long long>(r.maxBacklog),
        r.visibleCharts ? r.visibleDrawn / window / r.visibleCharts : 0.0);
    std::printf("  rate shown    %s; not shown %lld\n", describe(r.rateLatency).c_str(),
                static_cast<long long>(r.rateMissed));
    std::printf("  alarm shown   %s; raised %lld, not shown %lld\n", describe(r.alarmLatency).c_str(),
                static_cast<long long>(r.alarmsRaised), static_cast<long long>(r.alarmMissed));
    std::printf("  scroll steps  one row each: %s\n", describe(scrollStep).c_str());
    if (o.reportPause >= 0) {
        double sum = 0;
        for (double ms : reports.saveMs())
            sum += ms;
        std::printf("  reports       %d saved during the window (%d failed), %.0f ms each on average, %.0f KB each\n",
                    reports.saved(), reports.failed(), reports.saved() ? sum / reports.saved() : 0.0,
                    reports.lastFileBytes() / 1024.0);
    }
    if (r.rebuiltTiles)
        std::printf("  note          %d tiles were rebuilt during the run\n", r.rebuiltTiles);
    // The journal's state at the end of the window, and the size of its file with the log beside it.
    JournalStatus journal;
    double journalMb = 0;
    if (root->journal()) {
        journal = root->journal()->status();
        const QString path = QString::fromStdString(o.journal);
        journalMb = (QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size()) / 1048576.0;
        std::printf("  journal       %s%s%s, %llu records dropped, %.1f MB on disk (%s)\n",
                    journalStateName(journal.state), journal.message.empty() ? "" : ": ", journal.message.c_str(),
                    static_cast<unsigned long long>(journal.droppedRecords), journalMb, o.journal.c_str());
    }
    std::printf(
        "patients=%d servers=%d visible=%d tile=%dx%d seconds=%.1f other_cpu_pct=%.2f steal_pct=%.2f cpu_pct=%.2f "
        "ui_cpu_pct=%.2f sim_cpu_pct=%.2f "
        "rss_kb=%ld rss_untrimmed_kb=%ld rss_growth_kb=%ld passes_per_s=%.1f frames_within_pct=%.2f fps=%.2f "
        "repaints_per_s=%.3f "
        "ticks_within_pct=%.2f samples_unaccounted=%lld charts_accounted=%d receive_ratio_min=%.4f max_backlog=%lld "
        "rate_p50_ms=%.1f rate_p99_ms=%.1f rate_missed=%lld alarm_p50_ms=%.1f alarm_p99_ms=%.1f alarm_n=%lld "
        "alarm_missed=%lld scroll_step_p50_ms=%.1f scroll_step_max_ms=%.1f reports_saved=%d journal=%d "
        "journal_running=%d journal_dropped=%llu journal_mb=%.1f\n",
        o.patients, o.servers, r.visibleCharts, cell.width(), cell.height(), window, otherPct, stealPct, cpuPct, uiPct,
        simPct, rss1, rss1Untrimmed, rss1 - rss0, r.paintPasses / window, framesOk, fps, repaintsPerSecond, ticksOk,
        static_cast<long long>(r.samplesUnaccounted), r.accountedCharts, r.minReceiveRatio,
        static_cast<long long>(r.maxBacklog), r.rateLatency.percentile(0.5), r.rateLatency.percentile(0.99),
        static_cast<long long>(r.rateMissed), r.alarmLatency.percentile(0.5), r.alarmLatency.percentile(0.99),
        static_cast<long long>(r.alarmLatency.count()), static_cast<long long>(r.alarmMissed),
        scrollStep.percentile(0.5), scrollStep.max(), reports.saved(), root->journal() ? 1 : 0,
        journal.state == JournalStatus::State::running ? 1 : 0, static_cast<unsigned long long>(journal.droppedRecords),
        journalMb);
    std::fflush(stdout);
    // The save under way finishes before the station goes.
    runEventLoopUntil([&] { return !reports.isBusy(); }, 30000);

    tracker.stop();
    PerfProbe::setSink(nullptr);
    // Tearing down 64 tiles logs a line per chart; the figures are out already.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    root.reset();
    for (auto& sim : sims)
        sim->stop();
    return 0;
}

// ---- configurations in blocks, each in its own process, interleaved over rounds ----

using Figures = std::map<std::string, double>;

// Runs this program with `args` and returns the figures of its figures line; its whole output (with its
// log on stderr) goes to `output`.
std::optional<Figures> runChild(const std::vector<std::string>& args, std::string& output)
{
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(out[1]);
    output.clear();
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::istringstream lines(output);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.rfind("patients=", 0) == 0)
            last = line;
    Figures f;
    std::istringstream pairs(last);
    for (std::string pair; pairs >> pair;) {
        const auto eq = pair.find('=');
        if (eq != std::string::npos)
            f[pair.substr(0, eq)] = std::atof(pair.c_str() + eq + 1);
    }
    return f;
}

struct Config {
    std::string name;
    int patients, rows;
    std::string journal;  // the journal's file; none when empty
};

// The arguments of one block of configuration `c`.
std::vector<std::string> blockArguments(const Options& o, const Config& c)
{
    std::vector<std::string> args{"--runs",     "one",
                                  "--rounds",   "1",
                                  "--patients", std::to_string(c.patients),
                                  "--servers",  std::to_string(std::min(o.servers, c.patients)),
                                  "--rows",     std::to_string(c.rows),
                                  "--cols",     std::to_string(o.cols),
                                  "--seconds",  std::to_string(o.seconds),
                                  "--warmup",   std::to_string(o.warmup),
                                  "--sim",      o.sim};
    if (o.windowWidth) {
        args.push_back("--window");
        args.push_back(std::to_string(o.windowWidth) + "x" + std::to_string(o.windowHeight));
    } else {
        args.push_back("--tile");
        args.push_back(std::to_string(o.tileWidth) + "x" + std::to_string(o.tileHeight));
    }
    if (!o.alarms)
        args.push_back("--no-alarms");
    if (o.reportPause >= 0) {
        args.push_back("--report");
        args.push_back(std::to_string(o.reportPause));
    }
    if (!c.journal.empty()) {
        args.push_back("--journal");
        args.push_back(c.journal);
    }
    return args;
}

// The order of the configurations' blocks in a round. Every ratio divides by or into the first
// configuration, so it runs in the middle with the others beside it (B A C for three, A B for two):
// each ratio's two blocks are neighbours. The order stays the same from round to round, so no
// configuration runs twice in a row across two rounds: this host slows down now and then for a
// minute or so, unseen as steal, and one such spell then inflates one block of each configuration
// at most, not the same configuration's in two rounds.
std::vector<std::size_t> blockOrder(std::size_t configs)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 1; i < configs; ++i)
        order.push_back(i);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>((configs - 1) / 2), 0);
    return order;
}

// Rounds of blocks: in each round every configuration runs once, in the order above. A round is
// disturbed when the rest of the machine was too busy in one of its blocks, when the probe's work ran
// at speeds too far apart between its blocks, or when in one of its blocks the simulators took too
// much more CPU than in the same configuration's other blocks: they serve the same patients the same
// samples in every block of a configuration, so their CPU time measures the machine, and the host's
// slow spells inflate it as they inflate the station's. While fewer than N rounds are undisturbed,
// another round runs, up to N extra rounds; since a configuration's usual figure is its median over
// every round run so far, each new round judges the earlier ones again. The rounds kept are the
// undisturbed ones, or every round when not even half of N are, each with one set of figures per
// configuration, in the configurations' order.
struct Rounds {
    std::vector<std::vector<Figures>> kept;
    int repeated = 0;   // rounds run beyond the N asked for
    int disturbed = 0;  // disturbed rounds kept because too few undisturbed ones were left
};

struct Spread {
    double median, min, max;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

std::optional<Rounds> runRounds(const Options& o, const std::vector<Config>& configs)
{
    auto machineBusy = [&](const Figures& f) {
        return f.at("other_cpu_pct") > o.maxOtherPct || f.at("steal_pct") > 5.0;
    };
    std::vector<std::vector<Figures>> ran;  // every round run, one set of figures per configuration
    // Why each round run so far is disturbed (empty when it is not), judged over all of them: the
    // simulators' excess over their configuration's median is noted in the round's figures.
    auto judge = [&] {
        std::vector<double> medians(configs.size());
        for (std::size_t c = 0; c < configs.size(); ++c) {
            std::vector<double> sims;
            for (const auto& figures : ran)
                sims.push_back(figures[c].at("sim_cpu_pct"));
            medians[c] = spreadOf(sims).median;
        }
        std::vector<std::string> reasons;
        for (auto& figures : ran) {
            double excess = 0;
            for (std::size_t c = 0; c < configs.size(); ++c)
                if (medians[c] > 0)
                    excess = std::max(excess, 100.0 * (figures[c].at("sim_cpu_pct") / medians[c] - 1));
            for (auto& f : figures)
                f["sim_excess_pct"] = excess;
            const double speedChange = figures[0].at("speed_change_pct");
            if (std::any_of(figures.begin(), figures.end(), machineBusy))
                reasons.emplace_back("the machine was busy");
            else if (speedChange > o.maxSpeedChangePct)
                reasons.push_back("the probe's speed changed by " + std::to_string(std::lround(speedChange)) +
                                  " % between its blocks");
            else if (excess > o.maxSimExcessPct)
                reasons.push_back("the simulators took " + std::to_string(std::lround(excess)) +
                                  " % more CPU than their configuration's median");
            else
                reasons.emplace_back();
        }
        return reasons;
    };
    std::vector<std::string> reasons;
    auto undisturbed = [&] { return static_cast<int>(std::count(reasons.begin(), reasons.end(), std::string())); };
    SpeedProbe speed;
    while (undisturbed() < o.rounds && static_cast<int>(ran.size()) < 2 * o.rounds) {
        if (static_cast<int>(ran.size()) >= o.rounds)
            std::printf("%d of %zu rounds disturbed; one more round\n", static_cast<int>(ran.size()) - undisturbed(),
                        ran.size());
        const std::size_t round = ran.size() + 1;
        std::vector<Figures> figures(configs.size());
        for (const std::size_t index : blockOrder(configs.size())) {
            const Config& c = configs[index];
            std::string output;
            speed.restart();
            auto f = runChild(blockArguments(o, c), output);
            if (!f) {
                std::fprintf(stderr, "%s\nstation_load_bench: the block \"%s\" failed\n", output.c_str(),
                             c.name.c_str());
                return std::nullopt;
            }
            (*f)["probe_us"] = speed.medianRunMicroseconds();
            std::printf(
                "round %zu  %-12s cpu %5.1f %%  UI %5.1f %%  frames ok %6.2f %%  alarm p99 %6.1f ms  RSS %6.1f MB  "
                "sims %4.1f %%  other %5.1f %%  steal %4.1f %%  probe %5.0f us%s\n",
                round, c.name.c_str(), (*f)["cpu_pct"], (*f)["ui_cpu_pct"], (*f)["frames_within_pct"],
                (*f)["alarm_p99_ms"], (*f)["rss_kb"] / 1024.0, (*f)["sim_cpu_pct"], (*f)["other_cpu_pct"],
                (*f)["steal_pct"], (*f)["probe_us"], machineBusy(*f) ? "  (machine busy)" : "");
            std::fflush(stdout);
            figures[index] = std::move(*f);
        }
        // The same work took this much longer in the round's slowest block than in its fastest.
        std::vector<double> probes;
        for (const auto& f : figures)
            probes.push_back(f.at("probe_us"));
        const auto [fastest, slowest] = std::minmax_element(probes.begin(), probes.end());
        const double speedChange = *fastest > 0 ? 100.0 * (*slowest / *fastest - 1) : 0.0;
        for (auto& f : figures)
            f["speed_change_pct"] = speedChange;
        ran.push_back(std::move(figures));
        reasons = judge();
    }
    Rounds result;
    result.repeated = static_cast<int>(ran.size()) - o.rounds;
    const bool enough = 2 * undisturbed() >= o.rounds;
    for (std::size_t i = 0; i < ran.size(); ++i) {
        const bool disturbed = !reasons[i].empty();
        if (disturbed)
            std::printf("round %zu  disturbed: %s\n", i + 1, reasons[i].c_str());
        if (disturbed && enough)
            continue;
        result.disturbed += disturbed;
        result.kept.push_back(std::move(ran[i]));
    }
    return result;
}

// Each named figure over the kept rounds: median and spread.
std::map<std::string, Spread> spreadsOf(const std::vector<Figures>& perRound, const std::vector<std::string>& names)
{
    std::map<std::string, Spread> spreads;
    for (const auto& name : names) {
        std::vector<double> values;
        for (const auto& f : perRound)
            values.push_back(f.count(name) ? f.at(name) : std::nan(""));
        spreads[name] = spreadOf(values);
    }
    return spreads;
}

// The last line: "name=median name_min=... name_max=..." in the order given, then the rounds' bookkeeping.
void printFigures(const std::vector<std::string>& names, const std::map<std::string, Spread>& spreads,
                  const Rounds& rounds)
{
    for (const auto& name : names) {
        const Spread& s = spreads.at(name);
        std::printf("%s=%.3f %s_min=%.3f %s_max=%.3f ", name.c_str(), s.median, name.c_str(), s.min, name.c_str(),
                    s.max);
    }
    std::printf("rounds=%zu rounds_repeated=%d rounds_disturbed=%d\n", rounds.kept.size(), rounds.repeated,
                rounds.disturbed);
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void printGoal(const std::string& what, const Spread& s, const char* unit, const char* goal, bool met)
{
    std::printf("  %-48s %8.2f %-4s (%8.2f .. %8.2f)  %-10s %s\n", what.c_str(), s.median, unit, s.min, s.max, goal,
                verdict(met));
}

void printRoundsNote(const Rounds& rounds)
{
    std::printf("\nmedians over %zu rounds (min .. max)", rounds.kept.size());
    if (rounds.repeated)
        std::printf("; %d more round(s) run in place of disturbed ones", rounds.repeated);
    if (rounds.disturbed)
        std::printf("; %d disturbed round(s) kept, too few being undisturbed", rounds.disturbed);
    std::printf("\n");
}

// One configuration in N blocks.
int runOneInRounds(const Options& o)
{
    const Config config{std::to_string(o.patients) + " patients", o.patients, o.rows, o.journal};
    auto rounds = runRounds(o, {config});
    if (!rounds)
        return 1;
    std::vector<Figures> perRound;
    for (auto& round : rounds->kept)
        perRound.push_back(round[0]);
    const std::vector<std::string> names{
        "cpu_pct",        "ui_cpu_pct",       "sim_cpu_pct",         "other_cpu_pct",
        "steal_pct",      "rss_kb",           "frames_within_pct",   "fps",
        "repaints_per_s", "ticks_within_pct", "samples_unaccounted", "receive_ratio_min",
        "rate_p99_ms",    "alarm_p99_ms",     "alarm_missed",        "scroll_step_max_ms",
        "probe_us",       "speed_change_pct", "sim_excess_pct"};
    const auto s = spreadsOf(perRound, names);
    printRoundsNote(*rounds);
    printGoal("CPU", s.at("cpu_pct"), "%", "", true);
    printGoal("frame intervals within 41.7 +- 8 ms", s.at("frames_within_pct"), "%", ">= 99 %",
              s.at("frames_within_pct").median >= 99);
    printGoal("samples unaccounted", s.at("samples_unaccounted"), "", "== 0", s.at("samples_unaccounted").max == 0);
    printGoal("alarm latency p99", s.at("alarm_p99_ms"), "ms", "<= 100 ms", s.at("alarm_p99_ms").median <= 100);
    printFigures(names, s, *rounds);
    return 0;
}

int runAll(const Options& o)
{
    const int visible = o.rows * o.cols;
    const int fewerRows = std::max(2, o.rows / 2);
    const std::vector<Config> configs{
        {std::to_string(visible) + " of " + std::to_string(o.patients), o.patients, o.rows, o.journal},
        {std::to_string(fewerRows * o.cols) + " of " + std::to_string(o.patients), o.patients, fewerRows, o.journal},
        {std::to_string(visible) + " of " + std::to_string(visible), std::min(visible, o.patients), o.rows, o.journal},
    };
    auto rounds = runRounds(o, configs);
    if (!rounds)
        return 1;
    // Every ratio and every worst-of-the-configurations within its round, before the medians.
    const int extraPatients = o.patients - configs[2].patients;
    std::vector<Figures> perRound;
    for (auto& f : rounds->kept) {
        Figures r;
        r["cpu_pct"] = f[0]["cpu_pct"];
        r["ui_cpu_pct"] = f[0]["ui_cpu_pct"];
        r["cpu_pct_fewer_visible"] = f[1]["cpu_pct"];
        r["cpu_pct_all_visible"] = f[2]["cpu_pct"];
        r["hidden_ratio"] = f[0]["cpu_pct"] / f[2]["cpu_pct"];
        r["scaling_ratio"] = f[0]["cpu_pct"] / f[1]["cpu_pct"];
        r["frames_within_pct_default"] = f[0]["frames_within_pct"];
        r["frames_within_pct"] = 100;
        r["receive_ratio_min"] = 10;
        for (auto& c : f) {
            r["frames_within_pct"] = std::min(r["frames_within_pct"], c["frames_within_pct"]);
            r["samples_unaccounted"] += c["samples_unaccounted"];
            r["rate_p99_ms"] = std::max(r["rate_p99_ms"], c["rate_p99_ms"]);
            r["alarm_p99_ms"] = std::max(r["alarm_p99_ms"], c["alarm_p99_ms"]);
            r["receive_ratio_min"] = std::min(r["receive_ratio_min"], c["receive_ratio_min"]);
            r["other_cpu_pct"] = std::max(r["other_cpu_pct"], c["other_cpu_pct"]);
            r["steal_pct"] = std::max(r["steal_pct"], c["steal_pct"]);
        }
        r["speed_change_pct"] = f[0]["speed_change_pct"];
        r["sim_excess_pct"] = f[0]["sim_excess_pct"];
        r["kb_per_patient"] = extraPatients > 0 ? (f[0]["rss_kb"] - f[2]["rss_kb"]) / extraPatients : std::nan("");
        r["rss_mb"] = f[0]["rss_kb"] / 1024.0;
        perRound.push_back(std::move(r));
    }
    const std::vector<std::string> names{"cpu_pct",
                                         "cpu_pct_fewer_visible",
                                         "cpu_pct_all_visible",
                                         "hidden_ratio",
                                         "scaling_ratio",
                                         "frames_within_pct",
                                         "frames_within_pct_default",
                                         "samples_unaccounted",
                                         "rate_p99_ms",
                                         "alarm_p99_ms",
                                         "receive_ratio_min",
                                         "kb_per_patient",
                                         "rss_mb",
                                         "ui_cpu_pct",
                                         "other_cpu_pct",
                                         "steal_pct",
                                         "speed_change_pct",
                                         "sim_excess_pct"};
    const auto s = spreadsOf(perRound, names);
    printRoundsNote(*rounds);
    printGoal("CPU, " + configs[0].name, s.at("cpu_pct"), "%", "<= 35 %", s.at("cpu_pct").median <= 35);
    printGoal("CPU " + configs[0].name + " / CPU " + configs[2].name, s.at("hidden_ratio"), "", "<= 1.15",
              s.at("hidden_ratio").median <= 1.15);
    printGoal("CPU " + configs[0].name + " / CPU " + configs[1].name, s.at("scaling_ratio"), "", "<= 2.1",
              s.at("scaling_ratio").median <= 2.1);
    printGoal("frame intervals within 41.7 +- 8 ms (worst)", s.at("frames_within_pct"), "%", ">= 99 %",
              s.at("frames_within_pct").median >= 99);
    printGoal("frame intervals on time, " + configs[0].name, s.at("frames_within_pct_default"), "%", ">= 99.5 %",
              s.at("frames_within_pct_default").median >= 99.5);
    printGoal("samples unaccounted (all blocks)", s.at("samples_unaccounted"), "", "== 0",
              s.at("samples_unaccounted").max == 0);
    printGoal("samples received per chart (worst) x 128/s", s.at("receive_ratio_min"), "", ">= 0.98",
              s.at("receive_ratio_min").median >= 0.98);
    printGoal("rate latency p99 (worst)", s.at("rate_p99_ms"), "ms", "<= 100 ms", s.at("rate_p99_ms").median <= 100);
    printGoal("alarm latency p99 (worst)", s.at("alarm_p99_ms"), "ms", "<= 100 ms", s.at("alarm_p99_ms").median <= 100);
    printGoal("memory per scrolled-out patient", s.at("kb_per_patient"), "KB", "<= 64 KB",
              !(s.at("kb_per_patient").median > 64));
    printFigures(names, s, *rounds);
    return 0;
}

// The configuration without a journal and with one, interleaved in blocks over the rounds.
int runJournal(const Options& o)
{
    std::string journal = o.journal;
    std::string folder;
    if (journal.empty()) {
        char dir[] = "/tmp/station_load_journal_XXXXXX";
        if (!mkdtemp(dir)) {
            std::fprintf(stderr, "station_load_bench: no temporary folder for the journal\n");
            return 1;
        }
        folder = dir;
        journal = folder + "/journal.sqlite";
    }
    const std::string patients = std::to_string(o.patients) + " patients";
    auto rounds = runRounds(o, {{"journal off", o.patients, o.rows, {}}, {"journal on", o.patients, o.rows, journal}});
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    if (!rounds)
        return 1;
    std::vector<Figures> perRound;
    for (auto& f : rounds->kept) {
        Figures r;
        r["cpu_pct_off"] = f[0]["cpu_pct"];
        r["cpu_pct_on"] = f[1]["cpu_pct"];
        r["cpu_ratio"] = f[1]["cpu_pct"] / f[0]["cpu_pct"];
        r["ui_cpu_ratio"] = f[1]["ui_cpu_pct"] / f[0]["ui_cpu_pct"];
        r["frames_within_pct_off"] = f[0]["frames_within_pct"];
        r["frames_within_pct_on"] = f[1]["frames_within_pct"];
        r["alarm_p99_ms_off"] = f[0]["alarm_p99_ms"];
        r["alarm_p99_ms_on"] = f[1]["alarm_p99_ms"];
        r["samples_unaccounted_on"] = f[1]["samples_unaccounted"];
        r["journal_running"] = f[1]["journal_running"];
        r["journal_dropped"] = f[1]["journal_dropped"];
        r["journal_mb"] = f[1]["journal_mb"];
        r["other_cpu_pct"] = std::max(f[0]["other_cpu_pct"], f[1]["other_cpu_pct"]);
        r["speed_change_pct"] = f[0]["speed_change_pct"];
        r["sim_excess_pct"] = f[0]["sim_excess_pct"];
        perRound.push_back(std::move(r));
    }
    const std::vector<std::string> names{"cpu_pct_off",
                                         "cpu_pct_on",
                                         "cpu_ratio",
                                         "ui_cpu_ratio",
                                         "frames_within_pct_off",
                                         "frames_within_pct_on",
                                         "alarm_p99_ms_off",
                                         "alarm_p99_ms_on",
                                         "samples_unaccounted_on",
                                         "journal_running",
                                         "journal_dropped",
                                         "journal_mb",
                                         "other_cpu_pct",
                                         "speed_change_pct",
                                         "sim_excess_pct"};
    const auto s = spreadsOf(perRound, names);
    printRoundsNote(*rounds);
    std::printf("%s, the journal off and on\n", patients.c_str());
    printGoal("CPU with the journal / CPU without", s.at("cpu_ratio"), "", "<= 1.10", s.at("cpu_ratio").median <= 1.10);
    printGoal("UI-thread CPU with the journal / without", s.at("ui_cpu_ratio"), "", "", true);
    printGoal("frame intervals within 41.7 +- 8 ms (on)", s.at("frames_within_pct_on"), "%", ">= 99 %",
              s.at("frames_within_pct_on").median >= 99);
    printGoal("alarm latency p99 (on)", s.at("alarm_p99_ms_on"), "ms", "<= 100 ms",
              s.at("alarm_p99_ms_on").median <= 100);
    printGoal("alarm latency p99 (off)", s.at("alarm_p99_ms_off"), "ms", "", true);
    printGoal("journal running at the end (every block)", s.at("journal_running"), "", "== 1",
              s.at("journal_running").min == 1);
    printGoal("journal records dropped (any block)", s.at("journal_dropped"), "", "== 0",
              s.at("journal_dropped").max == 0);
    printFigures(names, s, *rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o))
        return 2;
    const bool inThisProcess = o.runs == "one" && o.rounds == 1;
    if (o.seconds == 0)
        o.seconds = inThisProcess ? 60 : kScenarioPeriodSeconds;
    if (inThisProcess)
        return runOne(o, argc, argv);
    if (o.runs == "one")
        return runOneInRounds(o);
    if (o.runs == "journal")
        return runJournal(o);
    return runAll(o);
}
