// journal_bench [--hours H] [--patients N]: a ward (64 patients at 128 Hz, eight blocks of 16
// samples and one HR/RR update a second each, an alarm raised and cleared every ten minutes) written
// into a journal for a simulated day as fast as the writer takes it, two batches per simulated
// second as on real time. Last line: bytes per patient-hour (goal ≤ 0.7 MB), the writer's CPU in %
// of one core at the real rate (goal ≤ 2), peak memory growth (goal ≤ 32 MB), the EDF+ export of a
// day of one patient (goal ≤ 5 s), and the times of "40 s of ECG at a moment" and "next alarm".
#include "arguments.h"
#include "process_stats.h"
#include "ward_journal.h"

#include "journal/edf_export.h"
#include "journal/journal_reader.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

using namespace pulsa;

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr int kRate = 128;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int hours = 24;
    int patients = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--hours" && bench::nextNumberArgument(argc, argv, i, 1, 96, hours)) ||
            (arg == "--patients" && bench::nextNumberArgument(argc, argv, i, 1, 256, patients)))
            continue;
        std::fprintf(stderr, "usage: journal_bench [--hours 1-96] [--patients 1-256]\n");
        return 2;
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("journal.sqlite")).toStdString();
    const std::int64_t start = 1709769600LL * kSecond;  // 2024-03-07 00:00 UTC
    const std::int64_t seconds = std::int64_t(hours) * 3600;
    const std::vector<JournalPatientKey> keys = bench::wardPatientKeys(patients);

    const long rssBefore = bench::residentKb();
    const double cpuBefore = bench::processCpuSeconds();
    const double mainCpuBefore = bench::threadCpuSeconds();
    const auto writeStart = std::chrono::steady_clock::now();
    bench::WardJournalOptions ward;
    ward.path = path;
    ward.hours = hours;
    ward.patients = patients;
    ward.startUtc = start;
    ward.progress = [&](int hour) { std::printf("hour %d written, %.0f s\n", hour, millisSince(writeStart) / 1000); };
    bench::writeWardJournal(ward);
    const double writerCpu = (bench::processCpuSeconds() - cpuBefore) - (bench::threadCpuSeconds() - mainCpuBefore);
    const long rssGrowthKb = bench::peakResidentKb() - rssBefore;
    const double bytes = double(std::filesystem::file_size(path));
    const double bytesPerPatientHour = bytes / patients / hours;

    JournalReader reader(path);
    std::mt19937_64 random(7);
    std::vector<double> ecgMs, alarmMs;
    for (int i = 0; i < 50; ++i) {
        const JournalPatientKey& key = keys[random() % keys.size()];
        const std::int64_t at = start + std::int64_t(random() % std::uint64_t(seconds - 40)) * kSecond;
        auto t = std::chrono::steady_clock::now();
        const auto pieces = reader.ecg(key, at, at + 40 * kSecond);
        ecgMs.push_back(millisSince(t));
        if (pieces.empty() || pieces.front().samples.size() != 40u * kRate)
            std::fprintf(stderr, "40 s of ECG came back short\n");
        t = std::chrono::steady_clock::now();
        reader.nextAlarm(key, at);
        alarmMs.push_back(millisSince(t));
    }
    const auto exportStart = std::chrono::steady_clock::now();
    const EdfExportResult exported =
        exportEdf(reader, keys.front(), start, start + std::min<std::int64_t>(seconds, 24 * 3600) * kSecond,
                  dir.filePath(QStringLiteral("day.edf")).toStdString());
    const double exportSeconds = millisSince(exportStart) / 1000;

    std::printf("simulated %d h of %d patients in %.0f s; %.1f MB; EDF+ %lld s of ECG, %.1f MB\n", hours, patients,
                millisSince(writeStart) / 1000, bytes / 1e6, static_cast<long long>(exported.seconds),
                double(std::filesystem::file_size(exported.path)) / 1e6);
    std::printf(
        "mb_per_patient_hour=%.3f writer_cpu_pct=%.2f rss_growth_mb=%.1f export_edf_s=%.2f "
        "ecg_40s_query_ms=%.2f next_alarm_ms=%.3f\n",
        bytesPerPatientHour / 1e6, writerCpu / double(seconds) * 100, double(rssGrowthKb) / 1024, exportSeconds,
        median(ecgMs), median(alarmMs));
    return 0;
}
