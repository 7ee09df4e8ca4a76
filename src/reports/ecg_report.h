#pragma once
// The one-page ECG report of a recording: A4 landscape, a header with the patient and the
// recording's details, then four strips of ten seconds on millimetre paper at 25 mm/s and
// 10 mm/mV with a 1 mV calibration pulse. Drawn in points through one transform per strip, so
// 1 mV measures exactly 10 mm and 1 s exactly 25 mm on paper. IBM Plex Sans KR is its only font.

#include "pdf_document.h"

#include "core/future.h"
#include "core/models.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pulsa {

class PulsaStrings;

struct EcgReportInput {
    EcgRecord record;                    // patient (name, species), startDate, averageHr, sampleRate
    std::vector<std::vector<int>> rows;  // µV, ten seconds each; only the first four are printed
    QString secondUnit;                  // "s" / "초"
    QString averageHrText;               // "72 BPM Average" / "평균 72 BPM"
    QString titleLine;                   // above the header when not empty (where the samples come from)

    static EcgReportInput of(EcgRecord record, std::vector<std::vector<int>> rows, const PulsaStrings& strings);
    // A stretch of the station's journal: titled with where it comes from and its exact span, each
    // end a local time in the basic form with milliseconds when they are not zero.
    static EcgReportInput ofJournal(EcgRecord record, std::vector<std::vector<int>> rows, std::int64_t fromUtc,
                                    std::int64_t toUtc, const PulsaStrings& strings);
};

namespace EcgReport {

// Page geometry in points (1 cm = 72 / 2.54 pt).
inline constexpr double kPointsPerCm = 72.0 / 2.54;
inline constexpr double kSideMargin = 2.35 * kPointsPerCm;
inline constexpr double kContentWidth = 25 * kPointsPerCm;
inline constexpr double kHeaderHeight = 2.5 * kPointsPerCm;
inline constexpr double kDividerBand = 16;
inline constexpr double kStripHeight = 4 * kPointsPerCm;
inline constexpr int kStrips = 4;

// Top edge of strip k on the page, in points.
constexpr double stripTop(int k)
{
    return kHeaderHeight + kDividerBand + k * kStripHeight;
}

// The samples rate a strip is drawn at: the record's, or 128 per second when it names none.
int drawnSampleRate(const EcgRecord& record);

// patientName, "_", the start time in the basic form, "_ECG.pdf" ("Coco_2024-03-07 09:05:12_ECG.pdf").
QString fileName(const EcgRecord& record);

// Builds the page synchronously on any thread. The report fonts must have been loaded
// (ReportFonts::ensureLoaded) on the UI thread first. Throws PulsaException when a resource is missing.
PdfDocument build(const EcgReportInput& input);

// Loads the fonts here and builds the page on the report thread.
Future<PdfDocument> generate(EcgReportInput input);

}  // namespace EcgReport

}  // namespace pulsa
