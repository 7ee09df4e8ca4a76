#pragma once
// The fonts of the PDF reports, embedded in the program: Liberation Sans (Helvetica metrics) for all
// text and IBM Plex Sans KR for patient names, which may be Korean.

#include <QFont>
#include <QString>

namespace pulsa::ReportFonts {

// Registers the embedded fonts with the application's font database, once. Call it on the thread
// of the QGuiApplication before a report is painted on another thread. Throws PulsaException
// (not found) when a font cannot be loaded.
void ensureLoaded();

// The family names the fonts registered under (ensureLoaded must have run).
QString sansFamily();
QString koreanFamily();

// The report's text font at a size in points, regular or bold.
QFont sans(double pointSize, bool bold = false);
// The patient-name font at a size in points.
QFont korean(double pointSize);

}  // namespace pulsa::ReportFonts
