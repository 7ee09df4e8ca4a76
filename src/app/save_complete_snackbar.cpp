#include "save_complete_snackbar.h"

#include "central_pulsa_strings.h"

namespace pulsa {

NotificationBar* SaveCompleteSnackbar::show(QWidget* host, const std::optional<QString>& folder,
                                            const ProcessStarter& start)
{
    const CentralPulsaStrings& strings = CentralPulsaStrings::of(QLocale());
    if (!folder)
        return NotificationBar::show(host, strings.saveCanceled(), Qt::white);
    NotificationBar::Action open{strings.open(), [path = *folder, start] { openFolder(path, currentOsKind(), start); }};
    return NotificationBar::show(host, strings.saveSucceed(), Qt::white, std::move(open));
}

}  // namespace pulsa
