#include "update_manager.h"

#include "core/service_registry.h"
#include "update/build_settings.h"

#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace pulsa {

namespace {

void stop(const std::string& why)
{
    qWarning().noquote() << "update: stopped:" << QString::fromStdString(why);
}

// The sequence; it holds no reference to the manager, so the manager may go while it runs.
Future<bool> runUpdate(IUpdateChecker& checker, IFileDownloader& downloader, IInstaller& installer,
                       UpdateManager::Options options, VersionInfo info)
{
    if (info.buildNumber <= options.runningBuildNumber) {
        stop("build " + std::to_string(info.buildNumber) + " is not newer than the running build " +
             std::to_string(options.runningBuildNumber));
        co_return false;
    }
    auto urlLookup = checker.getInstallerUrl();
    const std::optional<std::string> url = co_await urlLookup;
    if (!url) {
        stop("no installer address is known");
        co_return false;
    }
    const std::optional<std::string> directory = options.downloadsDirectory();
    if (!directory) {
        stop("no downloads folder");
        co_return false;
    }
    const std::optional<std::string> fileName = installerFileName(options.os, info.versionName);
    if (!fileName) {
        stop("the version name would place the installer outside the downloads folder: " + info.versionName);
        co_return false;
    }
    auto download = downloader.download(*url, *directory, *fileName);
    if (!co_await download)
        co_return false;
    try {
        auto installation = installer.install(*directory + "/" + *fileName);
        co_await installation;
    } catch (const PulsaException& e) {
        stop("the installer could not be started: " + e.error().toString());
        co_return false;
    }
    co_return true;
}

}  // namespace

std::optional<std::string> userDownloadsDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    return path.toStdString();
}

UpdateManager::UpdateManager()
    : UpdateManager(ServiceRegistry::instance().get<IUpdateChecker>(),
                    ServiceRegistry::instance().get<IFileDownloader>(), ServiceRegistry::instance().get<IInstaller>(),
                    Options{build::kBuildNumber})
{}

UpdateManager::UpdateManager(IUpdateChecker& checker, IFileDownloader& downloader, IInstaller& installer,
                             Options options)
    : m_checker(checker), m_downloader(downloader), m_installer(installer), m_options(std::move(options))
{}

bool UpdateManager::canOffer(const VersionInfo& info) const
{
    if (!isNewer(info))
        return false;
    if (!installerFileName(m_options.os, info.versionName)) {
        stop("the version name would place the installer outside the downloads folder: " + info.versionName);
        return false;
    }
    return true;
}

Future<std::optional<VersionInfo>> UpdateManager::getLatestVersion()
{
    return m_checker.getLatestVersion();
}

Future<bool> UpdateManager::startUpdate(const VersionInfo& info)
{
    return runUpdate(m_checker, m_downloader, m_installer, m_options, info);
}

Stream<int>& UpdateManager::installerDownloadPrgoressStream()
{
    return m_downloader.downloadProgressStream();
}

void UpdateManager::dispose()
{
    m_downloader.dispose();
}

}  // namespace pulsa
