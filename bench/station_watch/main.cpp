// The station itself under faults: the station's own start-up and window (offscreen unless a display
// is asked for), its registry connected to the given servers as the connect dialog does, and
// pulsa-watch's JSON lines (connect, units, status, alarm, clear, problems, technical) for what its
// units and technical alarm conditions do. Every change of the technical band's lines is written as
// {"event":"band","lines":[…]} (the texts shown) and every start of the alarm sound as
// {"event":"sound"}; the ringer plays nothing unless --real-sound asks for the platform's.
// A line "connect" on standard input connects the servers again, as a nurse does by hand after a
// server came back. It also watches its UI thread: a 10 ms timer that fires late means the thread was busy, and every
// lateness over --stall-ms is written as {"event":"stall","ms":…,"cpuMs":…} with the CPU time the
// thread spent meanwhile. SIGINT or SIGTERM (or --seconds)
// closes the window without asking, as the station does on those signals; the last line is
// {"event":"summary","maxStallMs":…,"maxBusyMs":…,"stalls":…,"rssKb":…,"peakRssKb":…,"connected":…,
// "closeMs":…} (maxBusyMs: the most CPU time the UI thread spent between two ticks; closeMs: from
// the end of the event loop to the station torn down, its journal closed), with --journal also
// "journal" (its state at the close) and "journalDropped".
//
// With --journal FILE the station records into that journal as it does into its settings' one.
//
// usage: station_watch_bench HOST:PORT [HOST:PORT ...] [--seconds N] [--stall-ms M] [--rows R] [--cols C]
//                            [--real-sound] [--journal FILE]
// Exit status 1 when no server could be connected, 2 for a usage error.

#include "arguments.h"
#include "line_output.h"
#include "process_stats.h"
#include "termination_signals.h"
#include "watch_session.h"

#include "app/central_pulsa_bloc.h"
#include "app/monitor_page.h"
#include "app/pulsa_app.h"
#include "app/station_runtime.h"
#include "app/technical_band.h"
#include "app/windows_alarm_ringer.h"
#include "core/in_memory_preferences.h"
#include "journal_link/registry_journal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace pulsa;

namespace {

constexpr const char* kUsage =
    "usage: station_watch_bench HOST:PORT [HOST:PORT ...] [--seconds N] [--stall-ms M] [--rows R] [--cols C]\n"
    "                           [--real-sound] [--journal FILE]\n";

struct Options {
    std::vector<watch::ServerAddress> servers;
    int seconds = 0;
    int stallMs = 100;
    int rows = 4;
    int cols = 6;
    bool realSound = false;
    std::string journal;
};

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](int low, int high, int& out) {
            return bench::nextNumberArgument(argc, argv, i, low, high, out);
        };
        bool ok = true;
        if (arg == "--seconds")
            ok = number(1, 24 * 3600, o.seconds);
        else if (arg == "--stall-ms")
            ok = number(1, 60000, o.stallMs);
        else if (arg == "--rows")
            ok = number(2, 4, o.rows);
        else if (arg == "--cols")
            ok = number(2, 6, o.cols);
        else if (arg == "--real-sound")
            o.realSound = true;
        else if (arg == "--journal" && i + 1 < argc)
            o.journal = argv[++i];
        else if (auto address = watch::parseServerAddress(arg))
            o.servers.push_back(*address);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "station_watch_bench: bad argument %s\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    if (o.servers.empty()) {
        std::fprintf(stderr, "station_watch_bench: no server given\n%s", kUsage);
        return false;
    }
    return true;
}

void writeObject(const QJsonObject& object)
{
    tools::writeLine(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

// A ringer that writes {"event":"sound"} whenever it starts the alarm sound, then plays as Base does.
template <class Base>
class ReportingRinger : public Base {
public:
    Future<void> playAlarmSound() override
    {
        writeObject({{"event", "sound"}});
        return Base::playAlarmSound();
    }
};

// Lateness of a 10 ms timer on the UI thread, with the CPU time the thread spent meanwhile: on a
// busy machine a late timer may only mean the thread was not scheduled, while CPU time close to the
// lateness means the station itself kept its UI thread busy.
class StallMeter {
public:
    explicit StallMeter(int reportMs) : m_reportMs(reportMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_cpu = bench::threadCpuSeconds();
        m_timer.start(kIntervalMs);
    }
    qint64 maxStallMs() const { return m_max; }
    qint64 maxBusyMs() const { return m_maxBusy; }
    int stalls() const { return m_stalls; }

private:
    static constexpr qint64 kIntervalMs = 10;

    void tick()
    {
        const qint64 late = m_clock.restart() - kIntervalMs;
        const double cpu = bench::threadCpuSeconds();
        const auto busy = static_cast<qint64>((cpu - m_cpu) * 1000);
        m_cpu = cpu;
        m_max = std::max(m_max, late);
        m_maxBusy = std::max(m_maxBusy, busy);
        if (late > m_reportMs) {
            ++m_stalls;
            writeObject({{"event", "stall"}, {"ms", late}, {"cpuMs", busy}});
        }
    }

    int m_reportMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_cpu = 0;
    qint64 m_max = 0;
    qint64 m_maxBusy = 0;
    int m_stalls = 0;
};

// Whole lines from standard input, as they come, without blocking the UI thread.
class InputLines {
public:
    explicit InputLines(std::function<void(const std::string&)> onLine)
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read), m_onLine(std::move(onLine))
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { readSome(); });
    }

private:
    void readSome()
    {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_notifier.setEnabled(false);  // end of input: nothing more to read
            return;
        }
        m_pending.append(chunk, static_cast<std::size_t>(n));
        for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            m_onLine(line);
        }
    }

    QSocketNotifier m_notifier;
    std::function<void(const std::string&)> m_onLine;
    std::string m_pending;
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o))
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The station's own start-up; the preferences stay in memory so the user's grid is untouched,
    // and the alarms are written as lines, not rung.
    StationServices services;
    services.preferences = [] { return std::make_shared<InMemoryPreferences>(); };
    services.alarmRinger = [realSound = o.realSound]() -> std::shared_ptr<AlarmRinger> {
        if (realSound)
            return std::make_shared<ReportingRinger<WindowsAlarmRinger>>();
        return std::make_shared<ReportingRinger<watch::SilentAlarmRinger>>();
    };
    StationRuntime runtime(argc, argv, std::move(services));
    QApplication& app = runtime.app();

    int connected = 0;
    qint64 maxStall = 0;
    qint64 maxBusy = 0;
    int stalls = 0;
    QElapsedTimer closing;
    std::optional<JournalStatus> journalStatus;
    {
        JournalOptions journal;
        journal.path = o.journal;
        auto root = o.journal.empty() ? std::make_unique<MyApp>() : std::make_unique<MyApp>(journal);
        root->bloc().setRow(o.rows);
        root->bloc().setColumn(o.cols);
        root->window().resize(o.cols * 300, o.rows * 220);
        root->window().show();
        // A signal or the end of --seconds closes the window the way the station closes on a signal
        // (a logout, a shutdown): without asking about the patients still monitored.
        auto close = [window = QPointer<PulsaApp>(&root->window())] {
            if (window)
                window->closeWithoutAsking();
        };
        tools::quitOnTerminationSignals(app, close);
        if (o.seconds > 0)
            QTimer::singleShot(o.seconds * 1000, &app, close);

        watch::UnitWatcher watcher(root->bloc(), tools::writeLine, &root->bloc().technicalConditions());
        TechnicalBand* band = root->monitorPage().technicalBand();
        auto writeBand = [band, shown = std::make_shared<QStringList>()] {
            if (band->lineTexts() == *shown)
                return;
            *shown = band->lineTexts();
            writeObject({{"event", "band"}, {"lines", QJsonArray::fromStringList(*shown)}});
        };
        QObject::connect(band, &TechnicalBand::contentChanged, band, writeBand);
        writeBand();
        StallMeter meter(o.stallMs);
        InputLines input([&](const std::string& line) {
            if (line == "connect")
                watcher.connectAll(o.servers).then([](int) {}, [](const Error&) {});
        });
        watcher.connectAll(o.servers).then(
            [&](int n) {
                if (n == 0)
                    app.quit();
            },
            [&](const Error&) { app.quit(); });
        app.exec();
        connected = watcher.connectedCount();
        maxStall = meter.maxStallMs();
        maxBusy = meter.maxBusyMs();
        stalls = meter.stalls();
        if (root->journal())
            journalStatus = root->journal()->status();
        closing.start();
    }
    QJsonObject summary{{"event", "summary"},
                        {"maxStallMs", maxStall},
                        {"maxBusyMs", maxBusy},
                        {"stalls", stalls},
                        {"rssKb", static_cast<qint64>(bench::residentKb())},
                        {"peakRssKb", static_cast<qint64>(bench::peakResidentKb())},
                        {"connected", connected},
                        {"closeMs", closing.elapsed()}};
    if (journalStatus) {
        summary.insert("journal", journalStateName(journalStatus->state));
        summary.insert("journalDropped", static_cast<qint64>(journalStatus->droppedRecords));
    }
    writeObject(summary);
    return connected > 0 ? 0 : 1;
}
