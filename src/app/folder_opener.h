#pragma once
// Opens a folder in the system's file browser by starting the system's command with the folder as
// its one argument: no shell, so nothing in the path is ever interpreted, and no waiting for it.

#include "core/os_kind.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pulsa {

// "explorer" on Windows, "open" on macOS, "xdg-open" elsewhere.
QString folderOpenCommand(OsKind os);

// Starts a program with its arguments, detached; false when it could not be started.
using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
bool startDetached(const QString& program, const QStringList& arguments);

// Starts folderOpenCommand(os) with folder as its only argument.
bool openFolder(const QString& folder, OsKind os = currentOsKind(), const ProcessStarter& start = startDetached);

}  // namespace pulsa
