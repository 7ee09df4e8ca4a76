// The review pages against a long journal, offscreen at 1920 × 1080.
//
// The journal: --journal FILE is read as it is when it exists, otherwise written first with the ward
// generator (bench/support/ward_journal.h): --hours (96) of --patients (64) at 128 Hz, alarms spaced
// so that the whole ward raises --alarms (10 000), and every six hours a lost stream (30 s gap), a
// snooze and a recording per patient. Writing 96 hours takes a while (the writer compresses 2.8 GB of
// samples), so keep the file for later runs.
//
// Each figure is UI-thread CPU time (the query and picture threads run meanwhile and are not counted;
// the UI thread blocks while it waits for them, which costs it nothing):
//   open     a patient's page at a random moment, from its creation to the first complete paint of
//            the page (paper, ruler with its marks and trend strip, all loaded);
//   step     the next alarm by its key, from the key press to the next complete paint;
//   history  the alarm history, from its creation to the first complete paint of all its rows;
//   scroll   the history scrolled three rows per frame, per repaint of the table.
// Wall times of the same steps (queries and pictures included) are printed beside them.
//
// usage: review_bench [--journal FILE] [--hours H] [--patients N] [--alarms N] [--runs N]

#include "arguments.h"
#include "process_stats.h"
#include "ward_journal.h"

#include "app/central_pulsa_bloc.h"
#include "app/full_window_page.h"
#include "app/review/alarm_history_page.h"
#include "app/review/review_page.h"
#include "app/review/time_axis.h"
#include "journal/journal_queries.h"
#include "manual_scheduler.h"
#include "ui/pan_zoom_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

using namespace pulsa;
using namespace pulsa::bench;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

double maximum(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Lets the query and picture threads finish and runs what they handed back, until none has anything.
void settle(ManualScheduler& sched)
{
    do {
        JournalQueries::queryThreadPool().waitForDone();
        PanZoomView::pictureThreadPool().waitForDone();
        QApplication::processEvents();
    } while (sched.runPending() > 0);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string journalPath = "/tmp/pulsa-review-bench.sqlite";
    int hours = 96;
    int patients = 64;
    int alarms = 10'000;
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--journal" && i + 1 < argc) {
            journalPath = argv[++i];
            continue;
        }
        if ((arg == "--hours" && nextNumberArgument(argc, argv, i, 1, 96, hours)) ||
            (arg == "--patients" && nextNumberArgument(argc, argv, i, 1, 256, patients)) ||
            (arg == "--alarms" && nextNumberArgument(argc, argv, i, 1, 1'000'000, alarms)) ||
            (arg == "--runs" && nextNumberArgument(argc, argv, i, 1, 1000, runs)))
            continue;
        std::fprintf(stderr,
                     "usage: review_bench [--journal FILE] [--hours 1-96] [--patients 1-256] [--alarms N] "
                     "[--runs N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    if (!QFileInfo::exists(QString::fromStdString(journalPath))) {
        WardJournalOptions ward;
        ward.path = journalPath;
        ward.hours = hours;
        ward.patients = patients;
        ward.alarmEverySeconds = int(std::max<std::int64_t>(60, std::int64_t(hours) * 3600 * patients / alarms));
        ward.batchSeconds = 30;
        ward.hrWanderBpm = 25;
        ward.eventsEveryHours = 6;
        QElapsedTimer wall;
        wall.start();
        ward.progress = [&](int hour) {
            std::printf("hour %d of %d written, %.0f s\n", hour, hours, wall.elapsed() / 1000.0);
            std::fflush(stdout);
        };
        std::printf("writing %d h of %d patients into %s\n", hours, patients, journalPath.c_str());
        const std::int64_t raised = writeWardJournal(ward);
        std::printf("written in %.0f s: %lld alarms, %.0f MB\n", wall.elapsed() / 1000.0,
                    static_cast<long long>(raised), QFileInfo(QString::fromStdString(journalPath)).size() / 1e6);
    }

    ScopedManualScheduler sched;
    CentralPulsaBloc bloc;
    auto journal = std::make_shared<JournalQueries>(journalPath);
    const std::vector<JournalPatientKey> keys = wardPatientKeys(patients);
    QWidget window;
    window.resize(1920, 1080);
    window.show();
    QImage frame(window.size(), QImage::Format_RGB32);

    // Warm up: the first page of the process loads fonts and pictures once.
    {
        auto* page = new ReviewPage(bloc, journal, keys.front());
        FullWindowPage::showAsPage(page, &window);
        settle(sched);
        window.render(&frame);
        page->close();
        settle(sched);
    }

    std::mt19937_64 random(7);
    std::vector<double> openMs, openWallMs, stepMs, stepWallMs;
    for (int run = 0; run < runs; ++run) {
        const JournalPatientKey& key = keys[random() % keys.size()];
        const std::int64_t start = 1709769600LL * 1'000'000;
        const std::int64_t at =
            start + std::int64_t(random() % std::uint64_t(std::int64_t(hours) * 3600 - 60)) * 1'000'000 + 30'000'000;
        QElapsedTimer wall;
        wall.start();
        double cpu0 = threadCpuSeconds();
        auto* page = new ReviewPage(bloc, journal, key, at);
        FullWindowPage::showAsPage(page, &window);
        settle(sched);
        window.render(&frame);
        openMs.push_back((threadCpuSeconds() - cpu0) * 1000);
        openWallMs.push_back(wall.nsecsElapsed() / 1e6);
        if (!page->shown() || page->shown()->window.samples == 0 || !page->overview()) {
            std::fprintf(stderr, "review_bench: %s at %lld showed no ECG\n", key.patientId.c_str(),
                         static_cast<long long>(at));
            return 1;
        }
        for (int step = 0; step < 3; ++step) {
            const auto before = page->moment();
            wall.restart();
            cpu0 = threadCpuSeconds();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_BracketRight, Qt::NoModifier, QStringLiteral("]"));
            QApplication::sendEvent(page, &press);
            settle(sched);
            window.render(&frame);
            stepMs.push_back((threadCpuSeconds() - cpu0) * 1000);
            stepWallMs.push_back(wall.nsecsElapsed() / 1e6);
            if (page->moment() == before)
                break;  // no later alarm
        }
        page->close();
        settle(sched);
    }

    std::vector<double> historyMs, historyWallMs, scrollMs;
    int historyRows = 0;
    for (int run = 0; run < std::max(3, runs / 3); ++run) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuSeconds();
        auto* page = new AlarmHistoryPage(journal);
        FullWindowPage::showAsPage(page, &window);
        settle(sched);
        window.render(&frame);
        historyMs.push_back((threadCpuSeconds() - cpu0) * 1000);
        historyWallMs.push_back(wall.nsecsElapsed() / 1e6);
        historyRows = page->model()->rowCount();
        if (run == 0) {
            // Three rows a frame, each frame the table's whole viewport painted at once.
            QScrollBar* bar = page->table()->verticalScrollBar();
            for (int f = 0; f < 2000 && bar->value() < bar->maximum(); ++f) {
                const double s0 = threadCpuSeconds();
                bar->setValue(bar->value() + 3);
                page->table()->viewport()->repaint();
                scrollMs.push_back((threadCpuSeconds() - s0) * 1000);
            }
        }
        page->close();
        settle(sched);
    }

    std::printf(
        "open at a moment   %.1f ms UI-thread CPU to the first complete paint (median of %zu; max %.1f), "
        "%.0f ms wall\n",
        median(openMs), openMs.size(), maximum(openMs), median(openWallMs));
    std::printf(
        "next alarm         %.1f ms UI-thread CPU to the complete paint (median of %zu; max %.1f), %.0f ms "
        "wall\n",
        median(stepMs), stepMs.size(), maximum(stepMs), median(stepWallMs));
    std::printf("alarm history      %d rows shown in %.1f ms UI-thread CPU (median of %zu; max %.1f), %.0f ms wall\n",
                historyRows, median(historyMs), historyMs.size(), maximum(historyMs), median(historyWallMs));
    std::printf("history scrolled   %.2f ms per frame of three rows (median of %zu; p99 %.2f, max %.2f)\n",
                median(scrollMs), scrollMs.size(), percentile(scrollMs, 0.99), maximum(scrollMs));
    std::printf(
        "open_ms=%.1f open_max_ms=%.1f open_wall_ms=%.0f next_alarm_ms=%.1f next_alarm_max_ms=%.1f "
        "next_alarm_wall_ms=%.0f history_rows=%d history_ms=%.1f history_max_ms=%.1f history_wall_ms=%.0f "
        "scroll_ms=%.2f scroll_p99_ms=%.2f scroll_max_ms=%.2f\n",
        median(openMs), maximum(openMs), median(openWallMs), median(stepMs), maximum(stepMs), median(stepWallMs),
        historyRows, median(historyMs), maximum(historyMs), median(historyWallMs), median(scrollMs),
        percentile(scrollMs, 0.99), maximum(scrollMs));
    return 0;
}
