#pragma once
// Asks the user for a folder to save into. An interface, so tests can answer in the user's place.

#include <QString>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#endif

#include <optional>

class QWidget;

namespace pulsa {

class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folder, or none when the user cancelled. Never fails.
    virtual Future<std::optional<QString>> chooseFolder(QWidget* parent, const QString& title) = 0;
};

// The platform's folder dialog, opened without blocking the UI thread.
class DialogFolderChooser : public FolderChooser {
public:
    Future<std::optional<QString>> chooseFolder(QWidget* parent, const QString& title) override;
};

}  // namespace pulsa
