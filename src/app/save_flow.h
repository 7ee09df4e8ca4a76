#pragma once
// The station's save of a document the user started: ask for a folder, write there, then say how it
// went at the bottom of the host's window (SaveCompleteSnackbar, or the system's message for a
// file-system failure). Shared by every save button of the station.

#include "folder_opener.h"

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#include "reports/pdf_document.h"
#endif

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace pulsa {

class CentralPulsaBloc;
class FolderChooser;

// Writes into the chosen folder and resolves to the written path.
using FolderWriter = std::function<Future<QString>(const QString& folder)>;

// A writer of a report being built meanwhile: waits for the document, then saves it under fileName
// through the central state holder.
FolderWriter pdfWriter(CentralPulsaBloc& bloc, Future<PdfDocument> generated, QString fileName);

// Asks chooser for a folder (titled with the `save` text, the same for every save of the station),
// writes through write when one was chosen, and
// shows the outcome over host: SaveCompleteSnackbar with the folder (or none when cancelled), or
// for a file-system failure a notification with the system's message; other failures are only
// logged as "<what> not saved". Never fails; shows nothing once host is gone.
Future<void> saveIntoChosenFolder(QWidget* host, std::shared_ptr<FolderChooser> chooser, FolderWriter write,
                                  ProcessStarter start, QString what);

}  // namespace pulsa
