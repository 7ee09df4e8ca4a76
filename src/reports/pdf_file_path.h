#pragma once
// Where a saved document goes: the file name is made safe for the target system so that the file is
// always created directly inside the chosen folder, then joined to the folder by that system's rule.

#include "pdf_document.h"
#include "safe_file_name.h"

#include "core/future.h"
#include "core/os_kind.h"

#include <QByteArray>
#include <QString>

namespace pulsa {

// Writes bytes to path atomically, on the report thread: the file appears complete or not at all
// (an existing file is replaced only once the new content is fully written). Fails with
// Error::fileSystem carrying the operating system's message.
Future<QString> writeFileAtomically(const QString& path, const QByteArray& bytes);

// Writes a finished document directly into folder under fileName made safe for the system, through
// writeFileAtomically. Every report of the station and of pulsa-report is written through here.
Future<QString> savePdf(const PdfDocument& document, const QString& fileName, const QString& folder,
                        OsKind os = currentOsKind());

}  // namespace pulsa
