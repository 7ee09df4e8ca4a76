// Whole-station load: a bedside simulator child process with P patients on loopback, and the real station
// (the application frame with its monitor page and central state holder) built in this process, connected
// to it as the connect dialog does, with a grid of R × C visible tiles of about 300 × 220 px. After a
// warm-up it measures, over T seconds: the station's CPU (all its threads, as a share of one core) and
// RSS; the frame intervals of every visible ECG chart; ECG samples received versus drawn per chart (the
// grid builds tiles only for cells on screen); and the time from a parameter update reaching its unit to
// the heart-rate panel painting it, and from an alarm batch check to the alarm corner painting the alarm.
// Then it scrolls one row at a time to the end and back and times each step (building a row of tiles).
// With --report S, a week's vital-signs report (10 080 records) is built and saved throughout the
// measured window, each S seconds after the previous one was written (0: back to back). With
// --journal FILE the station records every patient into that journal, as it does into its settings'
// one.
//
// usage: station_load_bench [--runs all|one|journal] [--patients P] [--rows R] [--cols C] [--seconds T]
//                           [--warmup W] [--tile WxH] [--sim PATH] [--no-alarms] [--report S] [--journal FILE]
//   --runs all (default) runs three configurations, each in a fresh process: P patients with R × C
//   visible, P patients with half the rows visible, and R × C patients with R × C visible; then prints
//   the scaling ratios. --runs one measures the given configuration only. --runs journal runs the
//   given configuration without and then with a journal (FILE, or a new one in a temporary folder),
//   each in a fresh process, and compares them.

#include "arguments.h"
#include "event_loop.h"
#include "load_probe.h"
#include "process_stats.h"
#include "report_load.h"
#include "sim_process.h"

#include "app/central_pulsa_bloc.h"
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
    int patients = 64;
    int rows = 4;
    int cols = 6;
    int seconds = 60;
    int warmup = 8;
    int tileWidth = 300;
    int tileHeight = 220;
    bool alarms = true;
    int reportPause = -1;  // seconds between reports; none without --report
    std::string journal;   // the journal's file; none without --journal
    std::string sim = PULSA_SIM_PROGRAM;
};

constexpr const char* kUsage =
    "usage: station_load_bench [--runs all|one|journal] [--patients P] [--rows R] [--cols C] [--seconds T]\n"
    "                          [--warmup W] [--tile WxH] [--sim PATH] [--no-alarms] [--report S] [--journal FILE]\n";

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](int low, int high, int& out) { return nextNumberArgument(argc, argv, i, low, high, out); };
        bool ok = true;
        if (arg == "--runs" && i + 1 < argc) {
            o.runs = argv[++i];
            ok = o.runs == "all" || o.runs == "one" || o.runs == "journal";
        } else if (arg == "--patients")
            ok = number(1, 999, o.patients);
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
        else if (arg == "--sim" && i + 1 < argc)
            o.sim = argv[++i];
        else if (arg == "--no-alarms")
            o.alarms = false;
        else if (arg == "--report")
            ok = number(0, 3600, o.reportPause);
        else if (arg == "--journal" && i + 1 < argc)
            o.journal = argv[++i];
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "station_load_bench: bad argument %s\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    return true;
}

// Alarm excursions for the simulator: the first twelve patients in turn hold their HR above their
// upper limit for 16 s (long enough for a whole batch of eight updates), every 30 s. They are the
// first tiles of the grid, and alarms keep them there, so every configuration shows them all.
std::string writeAlarmScenario(int patients)
{
    char path[] = "/tmp/station_load_scenario_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    std::ofstream out(path);
    out << "{\"repeatEvery\": 30, \"steps\": [";
    const int n = std::min(patients, 12);
    for (int i = 0; i < n; ++i) {
        char step[160];
        std::snprintf(step, sizeof step,
                      "%s{\"at\": %.1f, \"rates\": {\"id\": \"P%03d\", \"hr\": \"above\", \"for\": 16}}", i ? ", " : "",
                      0.5 + 1.1 * i, i + 1);
        out << step;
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

    const std::string scenario = o.alarms ? writeAlarmScenario(o.patients) : std::string();
    SimProcess sim;
    std::string error;
    const bool simStarted = sim.start(o.sim, o.patients, scenario, &error);
    if (!scenario.empty())
        std::remove(scenario.c_str());  // read by the simulator before its ready line
    if (!simStarted) {
        std::fprintf(stderr, "station_load_bench: %s\n", error.c_str());
        return 1;
    }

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
    QSize windowSize(o.cols * o.tileWidth + 2 * MonitorGridView::kMargin + 16,
                     o.rows * o.tileHeight + 2 * MonitorGridView::kMargin);
    root->window().resize(windowSize);
    root->window().show();
    runEventLoop(300);

    const PulsaServiceInfo server{serverKeyOf(sim.host(), sim.port()), sim.host(), sim.port()};
    bool connected = false;
    bool settled = false;
    bloc.onPulsaServerFound(server).then(
        [&](const std::shared_ptr<PulsaClient>& client) {
            connected = client != nullptr;
            settled = true;
        },
        [&](const Error&) { settled = true; });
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
    if (!settled || !connected || !allShown) {
        std::fprintf(
            stderr, "station_load_bench: the station did not show %d patients within 30 s (connected: %s, shown %zu)\n",
            o.patients, connected ? "yes" : "no", grid.units().size());
        return 1;
    }
    // Now that the grid scrolls (or not), fit the cells to the tile size asked for.
    for (int i = 0; i < 2; ++i) {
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
    probe.track(grid);
    probe.startMeasuring();
    const double cpu0 = processCpuSeconds();
    const double ui0 = threadCpuSeconds();
    const double sim0 = processCpuSeconds(sim.pid());
    const long rss0 = residentKb();
    QElapsedTimer wall;
    wall.start();
    // After the first minute, the memory a longer run adds on top of the first minute's.
    long rssAfterMinute = 0;
    if (o.seconds > 120)
        QTimer::singleShot(60000, [&] { rssAfterMinute = residentKb(); });
    runEventLoop(o.seconds * 1000);
    probe.track(grid);
    probe.stopMeasuring();
    reports.stop();
    const double window = wall.nsecsElapsed() / 1e9;
    const double cpu1 = processCpuSeconds();
    const double ui1 = threadCpuSeconds();
    const double sim1 = processCpuSeconds(sim.pid());
    const long rss1 = residentKb();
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
    const QSize cell = grid.cellSize();
    auto share = [](const IntervalStats& s) {
        return s.histogram.count() ? 100.0 * s.within / s.histogram.count() : 0.0;
    };
    const double framesOk = share(r.paintIntervals);
    const double ticksOk = share(r.tickIntervals);
    const double fps = r.visibleCharts ? r.paintFrames / window / r.visibleCharts : 0.0;

    std::printf(
        "station_load_bench: %d patients, grid %d x %d (%d charts on screen, tile %d x %d px), %.0f s after %d s "
        "warm-up, platform %s, load average %s -> %s\n",
        o.patients, o.rows, o.cols, r.visibleCharts, cell.width(), cell.height(), window, o.warmup,
        qgetenv("QT_QPA_PLATFORM").constData(), loadBefore.c_str(), loadAfter.c_str());
    std::printf("  CPU           %.1f %% of one core (UI thread %.1f %%, other threads %.1f %%); simulator %.1f %%\n",
                cpuPct, uiPct, cpuPct - uiPct, simPct);
    std::printf("  memory        RSS %.1f MB at the window's start, %.1f MB at its end (%+ld KB), peak %.1f MB\n",
                rss0 / 1024.0, rss1 / 1024.0, rss1 - rss0, peak / 1024.0);
    if (rssAfterMinute)
        std::printf("                after the first minute of the window %.1f MB (%+ld KB since)\n",
                    rssAfterMinute / 1024.0, rss1 - rssAfterMinute);
    std::printf("  repaints      %.1f passes of the window per second\n", r.paintPasses / window);
    std::printf(
        "  frames        %lld painted, %.2f per chart per second; intervals %.2f %% within 41.7 +- 8 ms "
        "(mean %.2f, p1 %.1f, p99 %.1f, max %.1f ms)\n",
        static_cast<long long>(r.paintFrames), fps, framesOk, r.paintIntervals.histogram.mean(),
        r.paintIntervals.histogram.percentile(0.01), r.paintIntervals.histogram.percentile(0.99),
        r.paintIntervals.histogram.max());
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
        "patients=%d visible=%d tile=%dx%d seconds=%.1f cpu_pct=%.2f ui_cpu_pct=%.2f sim_cpu_pct=%.2f "
        "rss_kb=%ld rss_growth_kb=%ld passes_per_s=%.1f frames_within_pct=%.2f fps=%.2f ticks_within_pct=%.2f "
        "samples_unaccounted=%lld charts_accounted=%d receive_ratio_min=%.4f max_backlog=%lld "
        "rate_p50_ms=%.1f rate_p99_ms=%.1f rate_missed=%lld alarm_p50_ms=%.1f alarm_p99_ms=%.1f alarm_n=%lld "
        "alarm_missed=%lld scroll_step_p50_ms=%.1f scroll_step_max_ms=%.1f reports_saved=%d journal=%d "
        "journal_running=%d journal_dropped=%llu journal_mb=%.1f\n",
        o.patients, r.visibleCharts, cell.width(), cell.height(), window, cpuPct, uiPct, simPct, rss1, rss1 - rss0,
        r.paintPasses / window, framesOk, fps, ticksOk, static_cast<long long>(r.samplesUnaccounted), r.accountedCharts,
        r.minReceiveRatio, static_cast<long long>(r.maxBacklog), r.rateLatency.percentile(0.5),
        r.rateLatency.percentile(0.99), static_cast<long long>(r.rateMissed), r.alarmLatency.percentile(0.5),
        r.alarmLatency.percentile(0.99), static_cast<long long>(r.alarmLatency.count()),
        static_cast<long long>(r.alarmMissed), scrollStep.percentile(0.5), scrollStep.max(), reports.saved(),
        root->journal() ? 1 : 0, journal.state == JournalStatus::State::running ? 1 : 0,
        static_cast<unsigned long long>(journal.droppedRecords), journalMb);
    std::fflush(stdout);
    // The save under way finishes before the station goes.
    runEventLoopUntil([&] { return !reports.isBusy(); }, 30000);

    tracker.stop();
    PerfProbe::setSink(nullptr);
    // Tearing down 64 tiles logs a line per chart; the figures are out already.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    root.reset();
    sim.stop();
    return 0;
}

// ---- all configurations, each in its own process ----

using Figures = std::map<std::string, double>;

// Runs this program with `args`, echoing its output, and returns the figures of its last line.
std::optional<Figures> runChild(const std::vector<std::string>& args)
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
        close(out[0]);
        close(out[1]);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
        std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
        std::fflush(stdout);
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty())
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

// The arguments of a child process measuring one configuration of o with `patients` and `rows`.
std::vector<std::string> oneRunArguments(const Options& o, int patients, int rows, const std::string& journal)
{
    std::vector<std::string> args{"--runs",     "one",
                                  "--patients", std::to_string(patients),
                                  "--rows",     std::to_string(rows),
                                  "--cols",     std::to_string(o.cols),
                                  "--seconds",  std::to_string(o.seconds),
                                  "--warmup",   std::to_string(o.warmup),
                                  "--tile",     std::to_string(o.tileWidth) + "x" + std::to_string(o.tileHeight),
                                  "--sim",      o.sim};
    if (!o.alarms)
        args.push_back("--no-alarms");
    if (o.reportPause >= 0) {
        args.push_back("--report");
        args.push_back(std::to_string(o.reportPause));
    }
    if (!journal.empty()) {
        args.push_back("--journal");
        args.push_back(journal);
    }
    return args;
}

// The configuration without a journal and with one, each in a fresh process.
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
    std::vector<Figures> figures;
    for (const std::string& file : {std::string(), journal}) {
        auto f = runChild(oneRunArguments(o, o.patients, o.rows, file));
        if (!f) {
            std::fprintf(stderr, "station_load_bench: the run %s the journal failed\n",
                         file.empty() ? "without" : "with");
            return 1;
        }
        figures.push_back(*f);
        std::printf("\n");
    }
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    auto& off = figures[0];
    auto& on = figures[1];
    const double cpuRatio = on["cpu_pct"] / off["cpu_pct"];
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("%-12s %8s %8s %9s %11s %10s %9s\n", "journal", "cpu %", "UI %", "frames ok", "alarm p50/99", "",
                "dropped");
    for (Figures* f : {&off, &on})
        std::printf("%-12s %8.1f %8.1f %8.2f%% %11.1f %10.1f %9.0f\n", f == &off ? "off" : "on", (*f)["cpu_pct"],
                    (*f)["ui_cpu_pct"], (*f)["frames_within_pct"], (*f)["alarm_p50_ms"], (*f)["alarm_p99_ms"],
                    (*f)["journal_dropped"]);
    std::printf("\ngoals\n");
    std::printf("  CPU with the journal / CPU without           %6.3f     <= 1.10    %s\n", cpuRatio,
                verdict(cpuRatio <= 1.10));
    std::printf("  frame intervals within 41.7 +- 8 ms (on)    %6.2f %%   >= 99 %%    %s\n", on["frames_within_pct"],
                verdict(on["frames_within_pct"] >= 99));
    std::printf("  alarm latency p99 on / off                  %6.1f / %.1f ms (the same within noise)\n",
                on["alarm_p99_ms"], off["alarm_p99_ms"]);
    std::printf("  journal running, nothing dropped            %s\n",
                verdict(on["journal_running"] == 1 && on["journal_dropped"] == 0));
    std::printf(
        "cpu_pct_off=%.2f cpu_pct_on=%.2f cpu_ratio=%.3f frames_within_pct_off=%.2f frames_within_pct_on=%.2f "
        "alarm_p99_ms_off=%.1f alarm_p99_ms_on=%.1f journal_dropped=%.0f journal_mb=%.1f\n",
        off["cpu_pct"], on["cpu_pct"], cpuRatio, off["frames_within_pct"], on["frames_within_pct"], off["alarm_p99_ms"],
        on["alarm_p99_ms"], on["journal_dropped"], on["journal_mb"]);
    return 0;
}

int runAll(const Options& o)
{
    struct Config {
        std::string name;
        int patients, rows;
    };
    const int visible = o.rows * o.cols;
    const int fewerRows = std::max(2, o.rows / 2);
    const std::vector<Config> configs{
        {std::to_string(visible) + " of " + std::to_string(o.patients), o.patients, o.rows},
        {std::to_string(fewerRows * o.cols) + " of " + std::to_string(o.patients), o.patients, fewerRows},
        {std::to_string(visible) + " of " + std::to_string(visible), visible, o.rows},
    };
    std::vector<Figures> figures;
    for (const auto& c : configs) {
        auto f = runChild(oneRunArguments(o, c.patients, c.rows, o.journal));
        if (!f) {
            std::fprintf(stderr, "station_load_bench: the run \"%s\" failed\n", c.name.c_str());
            return 1;
        }
        figures.push_back(*f);
        std::printf("\n");
    }

    std::printf("%-12s %8s %8s %8s %8s %9s %10s %11s %10s %11s %9s\n", "visible", "cpu %", "UI %", "RSS MB", "fps",
                "frames ok", "unaccount.", "rate p50/99", "", "alarm p50/99", "");
    for (std::size_t i = 0; i < configs.size(); ++i) {
        auto& f = figures[i];
        std::printf("%-12s %8.1f %8.1f %8.1f %8.2f %8.2f%% %10.0f %10.1f %10.1f %11.1f %9.1f\n",
                    configs[i].name.c_str(), f["cpu_pct"], f["ui_cpu_pct"], f["rss_kb"] / 1024.0, f["fps"],
                    f["frames_within_pct"], f["samples_unaccounted"], f["rate_p50_ms"], f["rate_p99_ms"],
                    f["alarm_p50_ms"], f["alarm_p99_ms"]);
    }
    auto& main = figures[0];
    const double hiddenRatio = main["cpu_pct"] / figures[2]["cpu_pct"];
    const double scalingRatio = main["cpu_pct"] / figures[1]["cpu_pct"];
    const int extraPatients = o.patients - visible;
    const double kbPerPatient =
        extraPatients > 0 ? (main["rss_kb"] - figures[2]["rss_kb"]) / extraPatients : std::nan("");
    double worstFrames = 100, worstRate = 0, worstAlarm = 0, unaccounted = 0, minReceive = 10;
    for (auto& f : figures) {
        worstFrames = std::min(worstFrames, f["frames_within_pct"]);
        worstRate = std::max(worstRate, f["rate_p99_ms"]);
        worstAlarm = std::max(worstAlarm, f["alarm_p99_ms"]);
        unaccounted += f["samples_unaccounted"];
        minReceive = std::min(minReceive, f["receive_ratio_min"]);
    }
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\ngoals\n");
    std::printf("  CPU, %s                         %6.1f %%   <= 35 %%    %s\n", configs[0].name.c_str(),
                main["cpu_pct"], verdict(main["cpu_pct"] <= 35));
    std::printf("  CPU %s / CPU %s              %6.2f     <= 1.15    %s\n", configs[0].name.c_str(),
                configs[2].name.c_str(), hiddenRatio, verdict(hiddenRatio <= 1.15));
    std::printf("  CPU %s / CPU %s              %6.2f     <= 2.1     %s\n", configs[0].name.c_str(),
                configs[1].name.c_str(), scalingRatio, verdict(scalingRatio <= 2.1));
    std::printf("  frame intervals within 41.7 +- 8 ms (worst) %6.2f %%   >= 99 %%    %s\n", worstFrames,
                verdict(worstFrames >= 99));
    std::printf("  samples unaccounted (all runs)              %6.0f      == 0       %s\n", unaccounted,
                verdict(unaccounted == 0));
    std::printf("  samples received per chart (worst)         %6.3f x 128/s        %s\n", minReceive,
                verdict(minReceive >= 0.98));
    std::printf("  rate latency p99 (worst)                    %6.1f ms  <= 100 ms  %s\n", worstRate,
                verdict(worstRate <= 100));
    std::printf("  alarm latency p99 (worst)                   %6.1f ms  <= 100 ms  %s\n", worstAlarm,
                verdict(worstAlarm <= 100));
    std::printf("  memory per patient (RSS %s - RSS %s) %6.1f KB  <= 64 KB   %s\n", configs[0].name.c_str(),
                configs[2].name.c_str(), kbPerPatient, verdict(!(kbPerPatient > 64)));
    std::printf(
        "cpu_pct=%.2f cpu_pct_fewer_visible=%.2f cpu_pct_all_visible=%.2f hidden_ratio=%.3f scaling_ratio=%.3f "
        "frames_within_pct=%.2f samples_unaccounted=%.0f rate_p99_ms=%.1f alarm_p99_ms=%.1f "
        "kb_per_patient=%.1f rss_mb=%.1f\n",
        main["cpu_pct"], figures[1]["cpu_pct"], figures[2]["cpu_pct"], hiddenRatio, scalingRatio, worstFrames,
        unaccounted, worstRate, worstAlarm, kbPerPatient, main["rss_kb"] / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o))
        return 2;
    if (o.runs == "one")
        return runOne(o, argc, argv);
    if (o.runs == "journal")
        return runJournal(o);
    return runAll(o);
}
