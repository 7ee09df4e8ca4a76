// The installer download while the station works: a bedside simulator child with P patients feeds
// the real station (application frame, monitor page, 4 × 6 tiles on screen), and after a warm-up the
// station's FileDownloader fetches an installer of S MB, signed by a key made for the run, from a
// local HTTPS server (the update tests' server, a child process) into a folder, N times in a row.
// Measured: the download rate, the peak growth of resident memory over each download, the CPU the
// whole process and its UI thread spend meanwhile, the CPU of the verification (the SHA-512 of the
// installer and its signature check), and the frame intervals of the visible ECG charts over the
// downloads.
//
// For comparison, the same frame intervals are measured for C seconds without a download before each
// download. --rate-mb limits the download rate (MB/s; 0: the station's built-in setting).
//
// usage: update_download_bench [--size-mb S] [--downloads N] [--patients P] [--warmup W] [--control C]
//                        [--rate-mb R] [--sim PATH]

#include "event_loop.h"
#include "load_probe.h"
#include "process_stats.h"
#include "sim_process.h"

#include "app/central_pulsa_bloc.h"
#include "app/monitor_grid_view.h"
#include "app/monitor_page.h"
#include "app/pulsa_app.h"
#include "app/station_runtime.h"
#include "core/in_memory_preferences.h"
#include "update/file_downloader.h"

#include "https_test_server.h"
#include "release_signer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

using namespace pulsa;
using namespace station_load;
using namespace pulsa::bench;

namespace {

struct Options {
    int sizeMb = 200;
    int downloads = 3;
    int patients = 64;
    int warmup = 8;
    int control = 10;
    int rateMbPerS = -1;  // -1: the build's setting
    std::string sim = PULSA_SIM_PROGRAM;
};

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (arg == "--size-mb" && value > 0)
            o.sizeMb = value;
        else if (arg == "--downloads" && value > 0)
            o.downloads = value;
        else if (arg == "--patients" && value > 0)
            o.patients = value;
        else if (arg == "--warmup" && value >= 0)
            o.warmup = value;
        else if (arg == "--control" && value > 0)
            o.control = value;
        else if (arg == "--rate-mb" && value >= 0)
            o.rateMbPerS = value;
        else if (arg == "--sim")
            o.sim = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1;
}

// Restarts the kernel's record of peak resident memory (VmHWM), so it tells the peak from now on.
bool resetPeakResident()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

// An installer of `bytes` pseudo-random bytes (nothing compresses it), written in 1 MB pieces.
bool writeInstaller(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < bytes; written += piece.size()) {
        auto* words = reinterpret_cast<quint64*>(piece.data());
        for (qsizetype i = 0; i < piece.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        if (file.write(piece.constData(), std::min<qint64>(piece.size(), bytes - written)) < 0)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(
            stderr,
            "usage: update_download_bench [--size-mb S] [--downloads N] [--patients P] [--warmup W] [--control C]\n"
            "                       [--rate-mb R] [--sim PATH]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The published installer and its signature, served from a folder of this run.
    QTemporaryDir published;
    QTemporaryDir downloads;
    const QString installer = published.filePath(QStringLiteral("central_pulsa_v1.3.0.deb"));
    const qint64 size = qint64(o.sizeMb) * 1024 * 1024;
    const sign::Ed25519PrivateKey key = sign::Ed25519PrivateKey::generate();
    const auto digest = writeInstaller(installer, size) ? sha512OfFile(installer) : std::nullopt;
    QFile signature(installer + QStringLiteral(".sig"));
    if (!digest || !signature.open(QIODevice::WriteOnly) ||
        signature.write(signatureFileText(key.signFile(*digest, QStringLiteral("central_pulsa_v1.3.0.deb")))) < 0) {
        std::fprintf(stderr, "update_download_bench: the installer could not be written\n");
        return 1;
    }
    signature.close();

    SimProcess sim;
    std::string error;
    if (!sim.start(o.sim, o.patients, std::string(), &error)) {
        std::fprintf(stderr, "update_download_bench: %s\n", error.c_str());
        return 1;
    }
    // The station's own start-up, with an in-memory preferences store so the benchmark neither reads
    // nor changes the user's grid size.
    StationServices services;
    services.preferences = [] { return std::make_shared<InMemoryPreferences>(); };
    StationRuntime runtime(argc, argv, std::move(services));
    testing::HttpsTestServer server(published.path());
    if (!server.isRunning()) {
        std::fprintf(stderr, "update_download_bench: %s\n", server.error().toLocal8Bit().constData());
        return 1;
    }
    // The server stands for a machine elsewhere: here it takes only the CPU the station leaves.
    setpriority(PRIO_PROCESS, static_cast<id_t>(server.processId()), 19);

    LoadProbe probe(o.patients);
    auto root = std::make_unique<MyApp>();
    MonitorGridView& grid = *root->monitorPage().grid();
    root->bloc().setRow(4);
    root->bloc().setColumn(6);
    root->window().resize(6 * 300 + 2 * MonitorGridView::kMargin + 16, 4 * 220 + 2 * MonitorGridView::kMargin);
    root->window().show();
    root->bloc().onPulsaServerFound({sim.host(), sim.host(), sim.port()});
    runEventLoopUntil([&] { return grid.units().size() >= static_cast<std::size_t>(o.patients); }, 30000);
    if (grid.units().size() < static_cast<std::size_t>(o.patients)) {
        std::fprintf(stderr, "update_download_bench: the station did not show %d patients\n", o.patients);
        return 1;
    }
    probe.track(grid);
    probe.watchWindow(&root->window());
    runEventLoopUntil([] { return false; }, o.warmup * 1000);

    UpdateSettings settings;
    settings.maxInstallerBytes = size + 1;
    settings.maxDownloadBytesPerSecond =
        o.rateMbPerS < 0 ? buildUpdateSettings().maxDownloadBytesPerSecond : qint64(o.rateMbPerS) * 1024 * 1024;
    settings.publicKey = key.publicKey();
    settings.extraCaCertificates = QSslCertificate::fromPath(server.caCertificatePath());
    FileDownloader downloader(settings);
    const std::string url = server.url("central_pulsa_v1.3.0.deb");
    const std::string target = downloads.filePath(QStringLiteral("central_pulsa_v1.3.0.deb")).toStdString();

    // Control windows without a download alternate with the downloads, so both see the same
    // surroundings (other work on the machine comes and goes).
    struct Frames {
        std::int64_t intervals = 0;
        std::int64_t within = 0;
        double worstP99 = 0;
        double max = 0;
        void add(const LoadProbe::Results& r)
        {
            intervals += r.paintIntervals.histogram.count();
            within += r.paintIntervals.within;
            if (r.paintIntervals.histogram.count()) {
                worstP99 = std::max(worstP99, r.paintIntervals.histogram.percentile(0.99));
                max = std::max(max, r.paintIntervals.histogram.max());
            }
        }
        double share() const { return intervals ? 100.0 * within / intervals : 0.0; }
    };
    Frames withDownload;
    Frames without;
    double window = 0;
    double cpu = 0;
    double ui = 0;
    double controlCpu = 0;
    long peakGrowthKb = 0;
    int failures = 0;
    bool peakResets = true;
    int visibleCharts = 0;
    for (int i = 0; i < o.downloads; ++i) {
        probe.track(grid);
        probe.startMeasuring();
        const double control0 = processCpuSeconds();
        runEventLoopUntil([] { return false; }, o.control * 1000);
        controlCpu += processCpuSeconds() - control0;
        probe.stopMeasuring();
        without.add(probe.results(o.control));

        QFile::remove(QString::fromStdString(target));
        peakResets = resetPeakResident() && peakResets;
        const long before = residentKb();
        probe.track(grid);
        probe.startMeasuring();
        const double cpu0 = processCpuSeconds();
        const double ui0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        auto done = downloader.download(url, downloads.path().toStdString(), "central_pulsa_v1.3.0.deb");
        runEventLoopUntil([&] { return done.isReady(); }, 600000);
        const double seconds = wall.nsecsElapsed() / 1e9;
        window += seconds;
        cpu += processCpuSeconds() - cpu0;
        ui += threadCpuSeconds() - ui0;
        probe.stopMeasuring();
        const auto r = probe.results(seconds);
        withDownload.add(r);
        visibleCharts = r.visibleCharts;
        peakGrowthKb = std::max(peakGrowthKb, peakResidentKb() - before);
        if (!done.isReady() || !done.value() || QFileInfo(QString::fromStdString(target)).size() != size)
            ++failures;
    }

    // The verification by itself, as the download does it: the SHA-512 of the bytes, then the check
    // of the signature (here reading them back from the page cache, so an upper bound).
    const double verify0 = threadCpuSeconds();
    const auto downloadedDigest = sha512OfFile(QString::fromStdString(target));
    const bool verified = downloadedDigest &&
                          key.publicKey().verifyFile(*downloadedDigest, QStringLiteral("central_pulsa_v1.3.0.deb"),
                                                     key.signFile(*digest, QStringLiteral("central_pulsa_v1.3.0.deb")));
    const double verifyCpu = threadCpuSeconds() - verify0;

    const double framesOk = withDownload.share();
    const double controlOk = without.share();
    const double mbPerS = o.downloads * size / window / (1024 * 1024);
    std::printf(
        "update_download_bench: %d x %d MB over HTTPS on loopback while %d patients stream (%d charts on screen)\n",
        o.downloads, o.sizeMb, o.patients, visibleCharts);
    std::printf("  downloads     %d of %d complete and verified, %.1f s, %.1f MB/s%s\n", o.downloads - failures,
                o.downloads, window, mbPerS, settings.maxDownloadBytesPerSecond ? " (rate limited)" : "");
    std::printf("  memory        peak RSS growth over a download %ld KB%s\n", peakGrowthKb,
                peakResets ? "" : " (peak could not be reset: upper bound since start)");
    std::printf(
        "  CPU           %.0f %% of a core for the process (UI thread %.0f %%) while downloading, %.0f %% without\n",
        100.0 * cpu / window, 100.0 * ui / window, 100.0 * controlCpu / (o.downloads * o.control));
    std::printf("  verification  %.3f s CPU for %d MB (SHA-512 and signature check)%s\n", verifyCpu, o.sizeMb,
                verified ? "" : " FAILED");
    std::printf(
        "  frames        %.2f %% of %lld intervals within 41.7 +- 8 ms while downloading (worst p99 %.1f, max %.1f "
        "ms)\n",
        framesOk, static_cast<long long>(withDownload.intervals), withDownload.worstP99, withDownload.max);
    std::printf(
        "  without       %.2f %% of %lld intervals in %d windows of %d s between the downloads (worst p99 %.1f ms)\n",
        controlOk, static_cast<long long>(without.intervals), o.downloads, o.control, without.worstP99);
    std::printf("goals: peak RSS growth <= 16 MB %s, verification <= 1 s CPU %s, frames >= 99 %% %s\n",
                peakGrowthKb <= 16 * 1024 ? "met" : "MISSED", verifyCpu <= 1.0 ? "met" : "MISSED",
                framesOk >= 99.0 ? "met" : "MISSED");
    std::printf(
        "size_mb=%d downloads=%d failures=%d seconds=%.2f mb_per_s=%.1f peak_rss_growth_kb=%ld verify_cpu_s=%.3f "
        "cpu_pct=%.1f ui_cpu_pct=%.1f frames_within_pct=%.2f frame_p99_ms=%.1f control_frames_within_pct=%.2f\n",
        o.sizeMb, o.downloads, failures, window, mbPerS, peakGrowthKb, verifyCpu, 100.0 * cpu / window,
        100.0 * ui / window, framesOk, withDownload.worstP99, controlOk);
    std::fflush(stdout);

    PerfProbe::setSink(nullptr);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    root.reset();
    sim.stop();
    return failures == 0 && verified ? 0 : 1;
}
