/*
 * Picks how a downloaded installer is started. DesktopInstaller builds its command with
 * installerCommand() and gives it to its ProcessLauncher, while Windows builds get a
 * WindowsInstaller made with the publisher from the settings.
 */
#include "installer.h"

#include "windows_installer.h"

#include <QProcess>

namespace pulsa {

InstallerCommand installerCommand(OsKind os, const QString& installerPath)
{
    if (os == OsKind::windows)
        return {installerPath, {}};
    return {QStringLiteral("xdg-open"), {installerPath}};
}

ProcessLauncher detachedProcessLauncher()
{
    return [](const QString& program, const QStringList& arguments) {
        // Program and arguments stay separate, so a path with spaces arrives as one argument.
        return QProcess::startDetached(program, arguments);
    };
}

DesktopInstaller::DesktopInstaller(ProcessLauncher launcher) : m_launcher(std::move(launcher)) {}

Future<void> DesktopInstaller::install(const std::string& path)
{
    const InstallerCommand command = installerCommand(OsKind::other, QString::fromStdString(path));
    if (!m_launcher(command.program, command.arguments))
        return makeFailedFuture<void>(Error::other("could not start " + command.program.toStdString()));
    // Ready once the process has started; how it ends is not observed.
    return makeReadyFuture();
}

std::shared_ptr<IInstaller> makePlatformInstaller([[maybe_unused]] const UpdateSettings& settings)
{
#ifdef _WIN32
    return std::make_shared<WindowsInstaller>(settings.publisher);
#else
    return std::make_shared<DesktopInstaller>();
#endif
}

}  // namespace pulsa
