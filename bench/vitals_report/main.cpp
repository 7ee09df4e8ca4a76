// A week of vital signs (10 080 records, one a minute) through the report and the table.
//
// Report: the CPU time and the peak resident memory it adds to build the PDF (as the report thread
// does, here on the calling thread so its CPU time is read exactly), and the file size by page count.
// Table: the history view of the patient panel (offscreen, 460 × 700), the UI-thread time from the
// records' arrival to the table painted with them, and the UI-thread CPU time (and wall time) of each
// scroll frame (three rows per frame, painted at once) over the whole list.
//
// usage: vitals_report_bench [--records N] [--builds K]

#include "process_stats.h"

#include "core/vital_signs_dao.h"
#include "manual_scheduler.h"
#include "reports/report_fonts.h"
#include "reports/vital_signs_report.h"
#include "ui/vital_signs_chart_base.h"
#include "ui/vital_signs_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pulsa;
using namespace pulsa::bench;

namespace {

Patient weekPatient()
{
    Patient p;
    p.patientId = "P-week";
    p.patientName = "콩이";
    p.species = Species::canine;
    p.admissionDate = DateTime::fromLocalFields({2024, 3, 1, 9, 0, 0, 0});
    p.alarmSetting = AlarmSetting{true, 60, 160, 10, 40};
    return p;
}

// count records a minute apart, newest first as a server sends them; about one in ten beyond a limit.
std::vector<VitalSigns> week(int count)
{
    std::vector<VitalSigns> records;
    records.reserve(std::size_t(count));
    const DateTime last = DateTime::fromLocalFields({2024, 3, 8, 9, 0, 0, 0});
    for (int i = 0; i < count; ++i) {
        VitalSigns v;
        v.key = count - i;
        v.patientId = "P-week";
        v.hr = i % 97 == 0 ? 0 : 90 + (i * 7) % 80;  // 90..169: above 160 now and then
        v.rr = 12 + (i * 5) % 31;                    // 12..42
        v.recordTime = last.addMicros(-std::int64_t(i) * 60 * 1000000);
        records.push_back(v);
    }
    return records;
}

class WeekDao : public VitalSignsDao {
public:
    Future<std::vector<VitalSigns>> getAllOrderByKeyDesc(const PatientKey&) override { return promise.future(); }
    Promise<std::vector<VitalSigns>> promise;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

}  // namespace

int main(int argc, char** argv)
{
    int count = 10080;
    int builds = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--records") && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--builds") && i + 1 < argc)
            builds = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: vitals_report_bench [--records N] [--builds K]\n");
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScopedManualScheduler scheduler;
    ReportFonts::ensureLoaded();
    const Patient patient = weekPatient();
    const std::vector<VitalSigns> records = week(count);

    // ---- the report ----
    const long rssBefore = residentKb();
    std::vector<double> cpuMs;
    std::vector<double> wallMs;
    PdfDocument document;
    for (int b = 0; b < builds; ++b) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuSeconds();
        document = VitalSignsReport::build(patient, records, patient.alarmSetting);
        cpuMs.push_back((threadCpuSeconds() - cpu0) * 1000);
        wallMs.push_back(wall.nsecsElapsed() / 1e6);
    }
    const long peakGrowthKb = peakResidentKb() - rssBefore;
    std::printf(
        "report        %d records, %d pages, %.0f KB; build CPU %.0f ms (best of %d; worst %.0f), wall %.0f ms; "
        "peak RSS +%.1f MB\n",
        count, document.pageCount, document.bytes.size() / 1024.0, *std::min_element(cpuMs.begin(), cpuMs.end()),
        builds, *std::max_element(cpuMs.begin(), cpuMs.end()), *std::min_element(wallMs.begin(), wallMs.end()),
        peakGrowthKb / 1024.0);

    // File size by page count: the bytes each further page adds stay the same. Steady rates keep the
    // two chart pictures alike whatever the count, so the table pages alone make the difference.
    std::vector<VitalSigns> steady = records;
    for (auto& r : steady) {
        r.hr = 100;
        r.rr = 20;
    }
    std::printf("file size     ");
    const int sizes[] = {16, 48, 528, 2064, count};
    long long firstBytes = 0;
    double perPageSmall = 0;
    double perPageLarge = 0;
    for (int n : sizes) {
        if (n > count)
            continue;
        const std::vector<VitalSigns> part(steady.begin(), steady.begin() + n);
        const PdfDocument d = VitalSignsReport::build(patient, part, patient.alarmSetting);
        if (n == 16)
            firstBytes = d.bytes.size();
        const double perPage = d.pageCount > 1 ? double(d.bytes.size() - firstBytes) / (d.pageCount - 1) : 0;
        if (n == 528)
            perPageSmall = perPage;
        if (n == count)
            perPageLarge = perPage;
        std::printf("%d pages %.1f KB%s", d.pageCount, d.bytes.size() / 1024.0, n == count ? "\n" : "; ");
    }
    std::printf("              bytes per further page: %.0f (17 pages), %.0f (%d pages)\n", perPageSmall, perPageLarge,
                document.pageCount);

    // ---- the table ----
    QWidget window;
    window.resize(1280, 800);
    WeekDao dao;
    VitalSignsChartBase view(dao, &window);
    view.setGeometry(800, 60, 460, 700);
    view.setPatient(patient);
    window.show();
    auto loading = view.refresh({"bench:1", patient.patientId});
    scheduler.runPending();
    QCoreApplication::processEvents();
    window.repaint();

    QElapsedTimer showTimer;
    showTimer.start();
    const double showCpu0 = threadCpuSeconds();
    dao.promise.resolve(records);
    scheduler.runPending();
    // Layout work the views deferred, then the paint.
    QCoreApplication::processEvents();
    window.repaint();
    const double showCpuMs = (threadCpuSeconds() - showCpu0) * 1000;
    const double showWallMs = showTimer.nsecsElapsed() / 1e6;
    if (view.table()->model()->rowCount() != count) {
        std::fprintf(stderr, "vitals_report_bench: the table shows %d rows, not %d\n",
                     view.table()->model()->rowCount(), count);
        return 1;
    }

    std::vector<double> frameMs{0};
    std::vector<double> frameCpuMs{0};
    QScrollBar* bar = view.table()->verticalScrollBar();
    const int step = 3 * VitalSignsTable::kRowHeight;
    frameMs.clear();
    frameCpuMs.clear();
    for (int value = step; value <= bar->maximum(); value += step * 17) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuSeconds();
        bar->setValue(value);
        view.table()->viewport()->repaint();
        frameCpuMs.push_back((threadCpuSeconds() - cpu0) * 1000);
        frameMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf(
        "table         shown in %.1f ms of UI-thread CPU (%.1f ms wall); scroll frames (%zu): UI-thread CPU mean "
        "%.2f, p99 %.2f, max %.2f ms; wall mean %.2f, p99 %.2f, max %.2f ms\n",
        showCpuMs, showWallMs, frameMs.size(), mean(frameCpuMs), percentile(frameCpuMs, 0.99),
        *std::max_element(frameCpuMs.begin(), frameCpuMs.end()), mean(frameMs), percentile(frameMs, 0.99),
        *std::max_element(frameMs.begin(), frameMs.end()));
    // The line charts with the same records: one repaint of the page (both charts).
    view.tabs()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    std::vector<double> chartMs;
    for (int i = 0; i < 5; ++i) {
        const double cpu0 = threadCpuSeconds();
        view.tabs()->currentWidget()->repaint();
        chartMs.push_back((threadCpuSeconds() - cpu0) * 1000);
    }
    std::printf("charts        one repaint of both charts: %.1f ms of UI-thread CPU (best of 5; worst %.1f)\n",
                *std::min_element(chartMs.begin(), chartMs.end()), *std::max_element(chartMs.begin(), chartMs.end()));
    std::printf(
        "records=%d pages=%d pdf_kb=%.0f build_cpu_ms=%.0f build_wall_ms=%.0f peak_rss_growth_mb=%.1f "
        "bytes_per_page_17=%.0f bytes_per_page_%d=%.0f table_show_cpu_ms=%.1f table_show_wall_ms=%.1f "
        "scroll_frame_cpu_mean_ms=%.2f scroll_frame_cpu_p99_ms=%.2f scroll_frame_cpu_max_ms=%.2f "
        "scroll_frame_wall_p99_ms=%.2f\n",
        count, document.pageCount, document.bytes.size() / 1024.0, *std::min_element(cpuMs.begin(), cpuMs.end()),
        *std::min_element(wallMs.begin(), wallMs.end()), peakGrowthKb / 1024.0, perPageSmall, document.pageCount,
        perPageLarge, showCpuMs, showWallMs, mean(frameCpuMs), percentile(frameCpuMs, 0.99),
        *std::max_element(frameCpuMs.begin(), frameCpuMs.end()), percentile(frameMs, 0.99));
    return 0;
}
