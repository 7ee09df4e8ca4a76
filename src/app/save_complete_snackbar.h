#pragma once
// The notification after a save the user started: "Save complete" with an action that opens the
// chosen folder in the system's file browser, or "Save canceled" without one when no folder was
// chosen. Shown for four seconds at the bottom of the window.

#include "folder_opener.h"
#include "notification_bar.h"

#include <QString>

#include <optional>

namespace pulsa {

class SaveCompleteSnackbar {
public:
    static NotificationBar* show(QWidget* host, const std::optional<QString>& folder,
                                 const ProcessStarter& start = startDetached);
};

}  // namespace pulsa
