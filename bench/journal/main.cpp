// journal_bench [--hours H] [--patients N]: a ward (64 patients at 128 Hz, eight blocks of 16
// samples and one HR/RR update a second each, an alarm raised and cleared every ten minutes) written
// into a journal for a simulated day as fast as the writer takes it, two batches per simulated
// second as on real time. Last line: bytes per patient-hour (goal ≤ 0.7 MB), the writer's CPU in %
// of one core at the real rate (goal ≤ 2), peak memory growth (goal ≤ 32 MB), the EDF+ export of a
// day of one patient (goal ≤ 5 s), and the times of "40 s of ECG at a moment" and "next alarm".
#include "arguments.h"
#include "ecg_generator.h"
#include "process_stats.h"

#include "journal/edf_export.h"
#include "journal/journal.h"
#include "journal/journal_events.h"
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
constexpr int kBlock = 16;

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
    std::vector<JournalPatientKey> keys;
    std::vector<sim::EcgGenerator> generators;
    for (int p = 0; p < patients; ++p) {
        keys.push_back({"10.0.0." + std::to_string(1 + p / 32) + ":50051", "P" + std::to_string(p)});
        generators.emplace_back(static_cast<uint64_t>(p + 1));
    }

    const long rssBefore = bench::residentKb();
    const double cpuBefore = bench::processCpuSeconds();
    const double mainCpuBefore = bench::threadCpuSeconds();
    const auto writeStart = std::chrono::steady_clock::now();
    {
        JournalOptions options;
        options.path = path;
        options.wallClock = [] { return std::int64_t(0); };  // no retention within the day
        Journal journal(options);
        for (int p = 0; p < patients; ++p)
            journal.patient(keys[std::size_t(p)], "Patient " + std::to_string(p), Species::canine, "Ward");
        const AlarmSetting limits{true, 60, 180, 10, 60};
        std::vector<std::int32_t> samples;
        for (std::int64_t s = 0; s < seconds; ++s) {
            for (int half = 0; half < 2; ++half) {
                for (int p = 0; p < patients; ++p) {
                    const int hr = 70 + p % 50;
                    const int rr = 15 + p % 10;
                    samples.clear();
                    generators[std::size_t(p)].generate(kRate / 2, hr, rr, samples);
                    for (int b = 0; b < 4; ++b) {
                        const std::int64_t t = start + s * kSecond + (half * 4 + b + 1) * kSecond / 8;
                        journal.ecgBlock(
                            keys[std::size_t(p)], {t, t - start}, kRate,
                            std::vector<int>(samples.begin() + b * kBlock, samples.begin() + (b + 1) * kBlock));
                    }
                    if (half == 1) {
                        const DateTime now(start + (s + 1) * kSecond, false);
                        journal.rates(keys[std::size_t(p)], now, hr, rr);
                        if ((s + p * 7) % 600 == 0)
                            journal.event(keys[std::size_t(p)], now, journal_events::kAlarmRaised,
                                          journal_events::alarmRaised({AlarmType::hrHigh}, 190, rr, limits));
                        if ((s + p * 7) % 600 == 30)
                            journal.event(keys[std::size_t(p)], now, journal_events::kAlarmCleared,
                                          journal_events::alarmCleared({AlarmType::hrHigh}));
                    }
                }
                journal.flush();
            }
            if (s % 3600 == 3599)
                std::printf("hour %lld written, %.0f s\n", static_cast<long long>(s / 3600 + 1),
                            millisSince(writeStart) / 1000);
        }
        journal.close();
    }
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
