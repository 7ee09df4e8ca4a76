#pragma once
// File names made safe for the system a file is written on, so that a name taken from outside
// (a patient's name, a start time) always creates one file directly inside the chosen folder.

#include "core/os_kind.h"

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

}  // namespace pulsa
