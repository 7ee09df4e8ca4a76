#pragma once
// The vital-signs report of one patient as a paged A4 PDF: a first page with the patient's data,
// the alarm settings, the heart-rate and respiratory-rate charts and the first table rows, and
// further pages with the remaining rows, each with a page indicator. Built synchronously on any
// thread; VitalSignsBloc runs it off the UI thread.

#include "line_chart_painter.h"
#include "pdf_document.h"

#include "core/models.h"

#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace pulsa {

namespace VitalSignsReport {

inline constexpr int kFirstPageRows = 16;
inline constexpr int kFurtherPageRows = 32;
inline constexpr int kChartWidth = 809;
inline constexpr int kChartHeight = 500;

// Pages needed for this many records: 1 for up to 16, 2 for 17 to 48, and so on.
int pageCount(std::size_t records);

// The species word of the report ("canine", "feline"; "unknown" when the server sent none).
QString speciesWord(const std::optional<Species>& species);

// One chart painted offscreen: 809 × 500 RGBA pixels, bands in the alarm colours.
QImage renderLineChart(const std::vector<int>& values, QColor color, const QString& title,
                       std::optional<LineChartRange> range);

// Builds the whole document. Records may come in any order; they are reported oldest first.
// Throws PulsaException when there is nothing to report or a resource cannot be loaded. The
// report fonts must have been loaded (ReportFonts::ensureLoaded) on the UI thread first.
PdfDocument build(const Patient& patient, std::vector<VitalSigns> records, const AlarmSetting& alarmSetting);

}  // namespace VitalSignsReport

}  // namespace pulsa
