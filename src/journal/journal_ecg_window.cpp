#include "journal_ecg_window.h"

#include "core/ecg_rows.h"

#include <cmath>

namespace pulsa {

namespace {

constexpr std::int64_t kRowMicros = 10'000'000;

}  // namespace

EcgRecord JournalEcgWindow::record() const
{
    EcgRecord r;
    r.patientId = key.patientId;
    r.recordName = "journal";
    r.startDate = DateTime(fromUtc, false);
    r.sampleRate = sampleRate;
    r.averageHr = averageHr.value_or(0);
    Patient p;
    p.patientId = key.patientId;
    p.patientName = patient && !patient->name.empty() ? patient->name : key.patientId;
    p.species = patient ? patient->species : std::nullopt;
    r.patient = p;
    return r;
}

JournalEcgWindow readEcgWindow(JournalReader& reader, const JournalPatientKey& key, std::int64_t fromUtc,
                               std::int64_t durationMicros)
{
    JournalEcgWindow w;
    w.key = key;
    w.fromUtc = fromUtc;
    w.toUtc = fromUtc + durationMicros;
    w.patient = reader.patientDetails(key);
    const std::vector<EcgPiece> pieces = reader.ecg(key, w.fromUtc, w.toUtc);
    if (!pieces.empty()) {
        const int rate = pieces.front().sampleRate;
        w.sampleRate = rate;
        const std::int64_t perRow = std::int64_t(rate) * kRowMicros / 1'000'000;
        const std::int64_t places = std::int64_t(rate) * durationMicros / 1'000'000;
        const auto rowCount = std::size_t((durationMicros + kRowMicros - 1) / kRowMicros);
        w.rows.assign(rowCount, std::vector<int>(std::size_t(perRow), kEcgNoSample));
        for (const EcgPiece& piece : pieces) {
            if (piece.sampleRate != rate)
                continue;
            for (std::size_t i = 0; i < piece.samples.size(); ++i) {
                const auto index = std::llround(double(piece.timeOf(i) - w.fromUtc) * rate / 1'000'000);
                if (index < 0 || index >= places)
                    continue;
                w.rows[std::size_t(index / perRow)][std::size_t(index % perRow)] = piece.samples[i];
                ++w.samples;
            }
        }
    }
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const RateUpdate& u : reader.rates(key, w.fromUtc, w.toUtc))
        if (u.hr && *u.hr > 0) {
            sum += *u.hr;
            ++count;
        }
    if (count)
        w.averageHr = int((sum + count / 2) / count);
    return w;
}

}  // namespace pulsa
