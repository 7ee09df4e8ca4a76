#pragma once
// The update prompt around the main screen: shows the screen unchanged, checks once for a newer
// published version when it is made, asks the user with UpdateDialog, and while the installer
// downloads shows a progress bar along the top edge. The bar stays full once the installer was
// handed over; an update that stopped on the way removes the bar and says so in a short notice, so a
// full bar never reads as an installed update.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#include "core/stream.h"
#endif

#include "update/version_info.h"

#include <QWidget>

#include <functional>
#include <memory>

class QProgressBar;

namespace pulsa {

class UpdateManager;

class Updater : public QWidget {
    Q_OBJECT
public:
    static constexpr int kProgressHeight = 4;
    // How the user is asked: true to update.
    using Ask = std::function<Future<bool>(QWidget* parent, const VersionInfo& info)>;

    // Takes ownership of child. When the update services are registered, makes an UpdateManager of
    // them and starts the check; without them it only shows the child.
    explicit Updater(QWidget* child, QWidget* parent = nullptr);
    // With the caller's manager and way of asking (tests); starts the check.
    Updater(QWidget* child, std::unique_ptr<UpdateManager> manager, Ask ask, QWidget* parent = nullptr);
    // Disposes the manager, which stops a running download.
    ~Updater() override;

    QWidget* child() const { return m_child; }
    QProgressBar* progressBar() const { return m_progress; }
    UpdateManager* manager() const { return m_manager.get(); }
    // The update the user accepted: true once the installer was handed over (invalid before).
    const Future<bool>& startedUpdate() const { return m_update; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void check();
    void offer(const VersionInfo& info);
    void onUpdateEnded(bool installed);

    QWidget* m_child;
    QProgressBar* m_progress;
    std::unique_ptr<UpdateManager> m_manager;
    Ask m_ask;
    Subscription m_progressSubscription;
    Future<bool> m_update;
};

}  // namespace pulsa
