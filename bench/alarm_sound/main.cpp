// Drives the station's real alarm ringer (WindowsAlarmRinger: Qt Multimedia player, output watch)
// in real time and says what was heard.
//
//   alarm_sound_bench status SECONDS
//       Against whatever sound server the environment names: every status change with its time.
//       Last line: first_status_ms=N available=0|1
//   alarm_sound_bench plays COUNT SPACING_MS
//       Starts a private PulseAudio daemon with a null sink, records its monitor with parec, plays
//       the tone COUNT times SPACING_MS apart and finds every play's onset in the recording.
//       Last line: plays=N heard=N max_onset_ms=N unavailable_reports=N
//   alarm_sound_bench soak RING_MINUTES CYCLES
//       The same server and recording; a real monitor unit whose heart rate stays above its limit
//       rings at the real 10-s repeat for RING_MINUTES, then goes through CYCLES of snooze (2 s)
//       and finish; every play, and the tone's return after every finish, is looked up in the
//       recording. Last line: plays=N heard=N ... finish_cycles=N finish_heard=N
//       finish_onset_max_ms=N finish_onset_mean_ms=N finish_over_1s=N unavailable_reports=N

#include "app/windows_alarm_ringer.h"
#include "core/in_memory_preferences.h"
#include "core/monitor_unit.h"
#include "core/qt_scheduler.h"
#include "event_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pulsa;
using pulsa::bench::runEventLoop;
using pulsa::bench::runEventLoopUntil;

namespace {

constexpr int kRecordRate = 8000;  // samples per second of the recording (mono, 16 bit)

double nowMs()
{
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

// A PulseAudio daemon of our own with a null sink, and parec recording that sink's monitor.
class PrivateSoundServer {
public:
    bool start(QString* error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString root = m_dir.path();
        QDir().mkpath(root + "/run/pulse");
        QFile script(root + "/server.pa");
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=alarm\n"
                                    "set-default-sink alarm\n")
                         .arg(root)
                         .toUtf8());
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("PULSE_RUNTIME_PATH", root + "/run/pulse");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.remove("PULSE_SERVER");
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-F",
                                      root + "/server.pa", "--log-target=stderr", "--log-level=error"});
        if (!m_daemon.waitForStarted(5000)) {
            *error = QStringLiteral("pulseaudio does not start: ") + m_daemon.errorString();
            return false;
        }
        m_recorder.setProcessEnvironment(env);
        for (int i = 0; i < 100; ++i) {
            QProcess info;
            info.setProcessEnvironment(env);
            info.start("pactl", {"--server=" + server(), "info"});
            if (info.waitForFinished(2000) && info.exitCode() == 0)
                return true;
            QThread::msleep(50);
        }
        *error = QStringLiteral("the private sound server does not answer");
        return false;
    }

    QString server() const { return "unix:" + m_dir.path() + "/native"; }

    // parec writes the monitor into a file; where the file ends is "now" on the recording's own
    // clock, so a play or a click is placed by the file's size at that moment. (A freshly started
    // daemon drops a second or two of its monitor's first samples: times taken from a wall clock
    // would put every later sound that much off.)
    void startRecording()
    {
        m_recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_recorder.setStandardOutputFile(recordingPath());
        m_recorder.start("parec", {"--server=" + server(), "-d", "alarm.monitor", "--raw", "--format=s16le",
                                   "--channels=1", "--rate=" + QString::number(kRecordRate), "--latency-msec=20"});
        m_recorder.waitForStarted(5000);
    }

    // Milliseconds recorded so far.
    double positionMs() const { return QFileInfo(recordingPath()).size() / 2 * 1000.0 / kRecordRate; }

    void stop()
    {
        if (m_recorder.state() != QProcess::NotRunning) {
            m_recorder.terminate();
            m_recorder.waitForFinished(3000);
        }
        QFile recording(recordingPath());
        if (m_samples.isEmpty() && recording.open(QIODevice::ReadOnly))
            m_samples = recording.readAll();
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000))
                m_daemon.kill();
        }
    }
    ~PrivateSoundServer() { stop(); }

    // Times (ms into the recording) at which it turns loud after at least 30 ms of quiet. Loud and
    // quiet have thresholds apart, so the window that catches a tone's rise half-way neither
    // starts a sound nor counts as quiet.
    std::vector<double> onsets() const
    {
        std::vector<double> out;
        const auto* s = reinterpret_cast<const qint16*>(m_samples.constData());
        const qsizetype n = m_samples.size() / 2;
        const int window = kRecordRate / 100;
        bool loud = false;
        int quietWindows = 3;
        for (qsizetype at = 0; at + window <= n; at += window) {
            double sum = 0;
            for (int i = 0; i < window; ++i)
                sum += double(s[at + i]) * s[at + i];
            const double rms = std::sqrt(sum / window);
            if (!loud && rms > 3000) {
                loud = true;
                out.push_back(at * 1000.0 / kRecordRate);
            }
            quietWindows = rms < 800 ? quietWindows + 1 : 0;
            if (loud && quietWindows >= 3)
                loud = false;
        }
        return out;
    }
    double recordedSeconds() const { return m_samples.size() / 2.0 / kRecordRate; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_recorder;
    QString recordingPath() const { return m_dir.path() + "/monitor.raw"; }

    QByteArray m_samples;
};

// The delay from `at` to the first onset within a second after it, if any. An onset may come up to a
// quarter of a second early: the sink renders ahead of its monitor's position.
std::optional<double> onsetAfter(const std::vector<double>& onsets, double at)
{
    for (double o : onsets)
        if (o >= at - 250 && o <= at + 1000)
            return o - at;
    return std::nullopt;
}

// The real ringer; remembers when each play was asked for and how often it said it could not sound.
class WatchedRinger : public WindowsAlarmRinger {
public:
    // `clock` says when a play was asked for: the recording's position.
    explicit WatchedRinger(std::function<double()> clock = nowMs) : m_clock(std::move(clock))
    {
        m_sub = soundStatusStream().listen([this](const SoundStatus& s) {
            std::printf("status %.0f %s\n", nowMs(), s.describe().c_str());
            std::fflush(stdout);
            if (!firstStatusMs)
                firstStatusMs = nowMs();
            if (!s.isAvailable())
                ++unavailableReports;
        });
    }
    Future<void> playAlarmSound() override
    {
        plays.push_back(m_clock());
        return WindowsAlarmRinger::playAlarmSound();
    }
    std::vector<double> plays;
    std::optional<double> firstStatusMs;
    int unavailableReports = 0;

private:
    std::function<double()> m_clock;
    Subscription m_sub;
};

int statusMode(int seconds)
{
    WatchedRinger ringer;
    runEventLoop(seconds * 1000);
    const auto& status = ringer.soundStatusStream().value();
    std::printf("first_status_ms=%.0f available=%d\n", ringer.firstStatusMs.value_or(-1),
                status && status->isAvailable() ? 1 : 0);
    return 0;
}

struct Heard {
    int heard = 0;
    double maxOnsetMs = 0;
};

Heard lookUp(const std::vector<double>& plays, const std::vector<double>& onsets, const char* label)
{
    Heard h;
    for (std::size_t i = 0; i < plays.size(); ++i) {
        const auto delay = onsetAfter(onsets, plays[i]);
        std::printf("%s %zu at_ms=%.0f %s", label, i + 1, plays[i], delay ? "heard" : "NOT HEARD");
        if (delay) {
            std::printf(" onset_ms=%.0f", *delay);
            ++h.heard;
            h.maxOnsetMs = std::max(h.maxOnsetMs, *delay);
        }
        std::printf("\n");
    }
    return h;
}

bool startServer(PrivateSoundServer& server)
{
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "alarm_sound_bench: %s\n", qPrintable(error));
        return false;
    }
    // Before Qt Multimedia connects: every sound client of this process uses the private server.
    qputenv("PULSE_SERVER", server.server().toUtf8());
    server.startRecording();
    // The recording is under way, past the daemon's first seconds (which it partly drops), before
    // the station makes a sound.
    runEventLoopUntil([&server] { return server.positionMs() >= 3000; }, 10000);
    return true;
}

int playsMode(int count, int spacingMs)
{
    PrivateSoundServer server;
    if (!startServer(server))
        return 2;
    WatchedRinger ringer([&server] { return server.positionMs(); });
    runEventLoopUntil([&] { return ringer.soundStatusStream().hasValue(); }, 5000);
    const int unavailableAtStart = ringer.unavailableReports;
    for (int i = 0; i < count; ++i) {
        ringer.playAlarmSound();
        runEventLoop(spacingMs);
    }
    runEventLoop(4000);
    server.stop();
    const std::vector<double> onsets = server.onsets();
    std::printf("onsets_ms");
    for (double o : onsets)
        std::printf(" %.0f", o);
    std::printf("\n");
    const Heard h = lookUp(ringer.plays, onsets, "play");
    std::printf("plays=%d heard=%d max_onset_ms=%.0f unavailable_reports=%d recorded_s=%.1f\n", count, h.heard,
                h.maxOnsetMs, ringer.unavailableReports - unavailableAtStart, server.recordedSeconds());
    return 0;
}

int soakMode(int ringMinutes, int cycles)
{
    PrivateSoundServer server;
    if (!startServer(server))
        return 2;
    auto ringer = std::make_shared<WatchedRinger>([&server] { return server.positionMs(); });
    runEventLoopUntil([&] { return ringer->soundStatusStream().hasValue(); }, 5000);
    const int unavailableAtStart = ringer->unavailableReports;
    InMemoryPreferences prefs;
    MonitorUnit unit(1, {ringer.get(), &prefs});
    Patient patient;
    patient.patientId = "soak-1";
    patient.alarmSetting = AlarmSetting{true, 60, 180, 10, 60};
    unit.setPatient(patient);
    unit.startMonitor(true);
    // One parameter update a second, the heart rate above its limit throughout.
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] { unit.onGetEcgSampleData(EcgSampleData{200, 20, {}}); });
    feed.start(1000);

    runEventLoop(ringMinutes * 60 * 1000);
    const std::size_t ringPlays = ringer->plays.size();

    std::vector<double> finishes;
    std::vector<double> finishPlays;
    for (int i = 0; i < cycles; ++i) {
        unit.startSnooze();
        runEventLoop(2000);
        const std::size_t before = ringer->plays.size();
        finishes.push_back(server.positionMs());
        unit.stopSnooze();
        runEventLoop(5000);
        if (ringer->plays.size() > before)
            finishPlays.push_back(ringer->plays[before]);
    }
    feed.stop();
    unit.dispose();
    runEventLoop(4000);
    server.stop();

    const std::vector<double> onsets = server.onsets();
    const Heard all = lookUp(ringer->plays, onsets, "play");
    const Heard afterFinish = lookUp(finishes, onsets, "finish");
    double sum = 0;
    int over = 0;
    for (double f : finishes) {
        if (auto d = onsetAfter(onsets, f)) {
            sum += *d;
            over += *d > 1000 ? 1 : 0;
        } else {
            ++over;
        }
    }
    std::printf(
        "plays=%zu heard=%d ring_plays=%zu max_onset_ms=%.0f finish_cycles=%zu finish_plays=%zu "
        "finish_heard=%d finish_onset_max_ms=%.0f finish_onset_mean_ms=%.0f finish_over_1s=%d "
        "unavailable_reports=%d recorded_s=%.0f\n",
        ringer->plays.size(), all.heard, ringPlays, all.maxOnsetMs, finishes.size(), finishPlays.size(),
        afterFinish.heard, afterFinish.maxOnsetMs, afterFinish.heard ? sum / afterFinish.heard : 0.0, over,
        ringer->unavailableReports - unavailableAtStart, server.recordedSeconds());
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: alarm_sound_bench status SECONDS | plays COUNT SPACING_MS | soak RING_MINUTES CYCLES\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QtScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    nowMs();
    const QStringList args = app.arguments().mid(1);
    auto number = [&](int i) { return i < args.size() ? args[i].toInt() : -1; };
    int rc = 2;
    if (args.value(0) == "status" && number(1) > 0)
        rc = statusMode(number(1));
    else if (args.value(0) == "plays" && number(1) > 0 && number(2) > 0)
        rc = playsMode(number(1), number(2));
    else if (args.value(0) == "soak" && number(1) >= 0 && number(2) >= 0)
        rc = soakMode(number(1), number(2));
    else
        return usage();
    Scheduler::setInstance(nullptr);
    return rc;
}
