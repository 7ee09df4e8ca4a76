#pragma once
// Hands a verified installer to the operating system.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind future.h
#include "core/future.h"
#endif

#include "core/os_kind.h"
#include "update_settings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

namespace pulsa {

class IInstaller {
public:
    virtual ~IInstaller() = default;
    // Starts the installation of the installer at `path`; completes once the operating system has
    // taken it, fails when it could not be started.
    virtual Future<void> install(const std::string& path) = 0;
};

// The program started for an installer and its arguments: on Windows the installer itself, without
// arguments; elsewhere "xdg-open" with the package's path, so the desktop opens it in its package
// installer. No shell is involved.
struct InstallerCommand {
    QString program;
    QStringList arguments;
};
InstallerCommand installerCommand(OsKind os, const QString& installerPath);

// Starts a detached process; true when it started.
using ProcessLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
ProcessLauncher detachedProcessLauncher();

// Off Windows: hands the downloaded package to the desktop (xdg-open).
class DesktopInstaller : public IInstaller {
public:
    explicit DesktopInstaller(ProcessLauncher launcher = detachedProcessLauncher());
    Future<void> install(const std::string& path) override;

private:
    ProcessLauncher m_launcher;
};

// The installer of this platform: WindowsInstaller on Windows, DesktopInstaller elsewhere.
std::shared_ptr<IInstaller> makePlatformInstaller(const UpdateSettings& settings);

}  // namespace pulsa
