#pragma once
// Where a saved document goes: the file name is made safe for the target system so that the file is
// always created directly inside the chosen folder, then joined to the folder by that system's rule.

#include "pdf_document.h"

#include "core/future.h"
#include "core/os_kind.h"

#include <QByteArray>
#include <QString>

namespace pulsa {

// A file name that names a file directly inside a folder on the given system. Path separators, NUL
// and control characters become "_"; a name made only of dots (or empty) gets a leading "_". On
// Windows also: every ":" becomes one blank, the characters < > " | ? * become "_", trailing dots
// and blanks are dropped, and reserved device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension) get a leading "_".
QString safeFileName(const QString& fileName, OsKind os);

// folder + "\" + name on Windows, folder + "/" + name elsewhere, the name made safe first.
QString joinPdfPath(const QString& folder, const QString& fileName, OsKind os);

// Writes bytes to path atomically, on the report thread: the file appears complete or not at all
// (an existing file is replaced only once the new content is fully written). Fails with
// Error::fileSystem carrying the operating system's message.
Future<QString> writeFileAtomically(const QString& path, const QByteArray& bytes);

// Writes a finished document directly into folder under fileName made safe for the system, through
// writeFileAtomically. Every report of the station and of pulsa-report is written through here.
Future<QString> savePdf(const PdfDocument& document, const QString& fileName, const QString& folder,
                        OsKind os = currentOsKind());

}  // namespace pulsa
