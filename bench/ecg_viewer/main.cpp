// A 40-s recording (40 blocks of 128 samples) through the station's ECG viewer and the ECG report.
//
// First paint: the UI-thread CPU time from the samples' arrival at an open viewer (offscreen,
// 1920 × 1080) to the sheet painted complete in its pan-and-zoom view.
// Pan at 2.5×: the UI-thread CPU time of each repaint of the 1920 × 1080 view while the sheet is
// dragged across it at 2.5 times (the picture already sharp), and of a repaint while zooming (the
// old picture scaled) and of drawing the sharp picture once the zoom rests.
// Report: the CPU time to build the PDF and write it (on the calling thread, so it is read exactly),
// and its size.
//
// usage: ecg_viewer_bench [--runs N]

#include "process_stats.h"

#include "app/central_pulsa_bloc.h"
#include "app/central_pulsa_ecg_viewer.h"
#include "core/ecg_rows.h"
#include "core/pulsa_strings.h"
#include "manual_scheduler.h"
#include "reports/ecg_report.h"
#include "reports/report_fonts.h"
#include "ui/ecg_record_sheet.h"
#include "ui/pan_zoom_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace pulsa;
using namespace pulsa::bench;

namespace {

constexpr int kBlocks = 40;

// A plausible trace: a beat a second (a sharp R wave), some baseline wander and noise.
std::vector<EcgSample> recording()
{
    std::vector<EcgSample> blocks(kBlocks);
    unsigned noise = 1;
    for (int b = 0; b < kBlocks; ++b) {
        blocks[b].ecg.resize(128);
        for (int i = 0; i < 128; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double t = b + i / 128.0;
            const double phase = std::fmod(t, 0.8) / 0.8;
            const double r = std::exp(-std::pow((phase - 0.3) / 0.015, 2)) * 1400;
            const double tWave = std::exp(-std::pow((phase - 0.6) / 0.05, 2)) * 300;
            blocks[b].ecg[i] = int(r + tWave + 80 * std::sin(t) + int(noise >> 16) % 40 - 20);
        }
    }
    return blocks;
}

class ReadyRegistry : public EcgRecordDao {
public:
    Future<std::vector<EcgRecord>> findByPatientIdOrderByKeyDesc(const PatientKey&) override
    {
        return makeReadyFuture(std::vector<EcgRecord>{});
    }
    Future<std::vector<EcgSample>> findEcgSamplesByEcgRecordKey(const PatientKey&, int) override
    {
        promise = Promise<std::vector<EcgSample>>();
        return promise.future();
    }
    Future<void> removeEcgRecord(const EcgRecord&) override { return makeReadyFuture(); }
    Promise<std::vector<EcgSample>> promise;
};

EcgRecord record()
{
    EcgRecord r;
    r.key = 1;
    r.patientId = "P-bench";
    r.startDate = DateTime::fromLocalFields({2024, 3, 7, 9, 5, 12, 0});
    r.averageHr = 75;
    r.sampleRate = 128;
    Patient p;
    p.patientId = r.patientId;
    p.patientName = "콩이";
    p.species = Species::canine;
    r.patient = p;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: ecg_viewer_bench [--runs N]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScopedManualScheduler sched;
    const std::vector<EcgSample> samples = recording();
    CentralPulsaBloc bloc;
    ReadyRegistry registry;
    const QSize viewport(1920, 1080);

    // First complete paint, from the samples' arrival.
    std::vector<double> firstPaintMs;
    std::vector<double> firstPaintWallMs;
    for (int run = 0; run < runs; ++run) {
        QWidget window;
        window.resize(viewport.width(), viewport.height() + 120);
        auto* viewer = new CentralPulsaEcgViewer(bloc, {"bench:1", record().patientId}, record(), registry);
        FullWindowPage::showAsPage(viewer, &window);
        window.show();
        QApplication::processEvents();
        viewer->paper()->resize(viewport);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuSeconds();
        registry.promise.resolve(samples);
        sched.runPending();
        QImage frame(viewport, QImage::Format_RGB32);
        viewer->paper()->render(&frame);
        // The picture comes from the picture thread; the UI thread only waits for it here.
        double uiCpu = threadCpuSeconds() - cpu0;
        PanZoomView::pictureThreadPool().waitForDone();
        const double cpu1 = threadCpuSeconds();
        sched.runPending();
        viewer->paper()->render(&frame);
        uiCpu += threadCpuSeconds() - cpu1;
        firstPaintMs.push_back(uiCpu * 1000);
        firstPaintWallMs.push_back(wall.nsecsElapsed() / 1e6);
        if (viewer->paper()->sheet().rows().size() != 4) {
            std::fprintf(stderr, "ecg_viewer_bench: the sheet shows %zu rows, not 4\n",
                         viewer->paper()->sheet().rows().size());
            return 1;
        }
        viewer->close();
    }

    // Pan and zoom at 2.5 times over a full-HD viewport.
    auto sheet = std::make_unique<EcgRecordSheet>(52.2, PulsaStrings::of(QStringLiteral("en")).secondUnit());
    sheet->setRows(groupEcgRows(samples));
    PanZoomView view(std::move(sheet));
    view.resize(viewport);
    QImage frame(viewport, QImage::Format_RGB32);
    std::vector<double> zoomMs;
    view.sharpen();
    PanZoomView::pictureThreadPool().waitForDone();
    sched.runPending();
    for (int step = 0; step < 10; ++step) {
        view.zoomBy(std::pow(2.5, 0.1), QPointF(960, 540));
        const double cpu0 = threadCpuSeconds();
        view.render(&frame);
        zoomMs.push_back((threadCpuSeconds() - cpu0) * 1000);
    }
    // The sharp picture once the zoom rests: drawn on the picture thread; the UI thread only adopts it.
    const double sharpenUi0 = threadCpuSeconds();
    view.sharpen();
    double sharpenUiMs = (threadCpuSeconds() - sharpenUi0) * 1000;
    QElapsedTimer sharpenWall;
    sharpenWall.start();
    PanZoomView::pictureThreadPool().waitForDone();
    const double sharpenMs = sharpenWall.nsecsElapsed() / 1e6;
    const double adopt0 = threadCpuSeconds();
    sched.runPending();
    view.render(&frame);
    sharpenUiMs += (threadCpuSeconds() - adopt0) * 1000;
    std::vector<double> panMs;
    for (int step = 0; step < 200; ++step) {
        view.panBy(QPointF(step % 100 < 50 ? -20 : 20, step % 40 < 20 ? -9 : 9));
        const double cpu0 = threadCpuSeconds();
        view.render(&frame);
        panMs.push_back((threadCpuSeconds() - cpu0) * 1000);
    }

    // The report: built and written.
    ReportFonts::ensureLoaded();
    QTemporaryDir dir;
    std::vector<double> reportMs;
    qint64 bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const double cpu0 = threadCpuSeconds();
        const PdfDocument document = EcgReport::build(
            EcgReportInput::of(record(), groupEcgRows(samples), PulsaStrings::of(QStringLiteral("ko"))));
        QSaveFile file(dir.path() + QStringLiteral("/report.pdf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(document.bytes) != document.bytes.size() || !file.commit()) {
            std::fprintf(stderr, "ecg_viewer_bench: cannot write the report\n");
            return 1;
        }
        reportMs.push_back((threadCpuSeconds() - cpu0) * 1000);
        bytes = document.bytes.size();
    }

    std::printf("first paint    %.1f ms UI-thread CPU (median of %d; max %.1f), complete after %.1f ms wall\n",
                median(firstPaintMs), runs, *std::max_element(firstPaintMs.begin(), firstPaintMs.end()),
                median(firstPaintWallMs));
    std::printf("pan at 2.5x    %.2f ms per 1920x1080 repaint (median of %zu; p95 %.2f, max %.2f)\n", median(panMs),
                panMs.size(), percentile(panMs, 0.95), *std::max_element(panMs.begin(), panMs.end()));
    std::printf("zooming        %.2f ms per repaint from the scaled picture (median; max %.2f)\n", median(zoomMs),
                *std::max_element(zoomMs.begin(), zoomMs.end()));
    std::printf("sharp at 2.5x  drawn in %.1f ms on the picture thread once the zoom rests; %.1f ms of UI-thread CPU\n",
                sharpenMs, sharpenUiMs);
    std::printf("report         %.1f ms to build and write (median of %d), %.1f KB\n", median(reportMs), runs,
                bytes / 1024.0);
    std::printf(
        "first_paint_ms=%.1f first_paint_wall_ms=%.1f pan_repaint_ms=%.2f pan_repaint_p95_ms=%.2f "
        "zoom_repaint_ms=%.2f sharpen_ui_ms=%.1f sharpen_worker_ms=%.1f report_ms=%.1f report_kb=%.1f\n",
        median(firstPaintMs), median(firstPaintWallMs), median(panMs), percentile(panMs, 0.95), median(zoomMs),
        sharpenUiMs, sharpenMs, median(reportMs), bytes / 1024.0);
    return 0;
}
