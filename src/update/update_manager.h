#pragma once
// The update sequence behind the update prompt: ask for the latest published version, and on the
// user's word download its installer into the downloads folder and hand it to the operating system.

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#include "core/stream.h"
#endif

#include "core/os_kind.h"
#include "file_downloader.h"
#include "installer.h"
#include "update_checker.h"
#include "version_info.h"

#include <functional>
#include <optional>
#include <string>

namespace pulsa {

// The current user's downloads folder, when it exists.
std::optional<std::string> userDownloadsDirectory();

class UpdateManager {
public:
    struct Options {
        int runningBuildNumber = 0;
        OsKind os = currentOsKind();
        std::function<std::optional<std::string>()> downloadsDirectory = userDownloadsDirectory;
    };

    // The services registered in the service registry, the build's running build number, this
    // system and the user's downloads folder.
    UpdateManager();
    // The services live longer than the manager and every update it started.
    UpdateManager(IUpdateChecker& checker, IFileDownloader& downloader, IInstaller& installer, Options options);

    Future<std::optional<VersionInfo>> getLatestVersion();
    // Downloads the installer of `info` and hands it to the installer service. Completes with true
    // once the operating system has taken it; false when the update stopped on the way (a version not
    // newer than the running build, no installer address or downloads folder, an unsafe version name,
    // a failed or unverified download, a failed hand-over).
    Future<bool> startUpdate(const VersionInfo& info);
    Stream<int>& installerDownloadPrgoressStream();
    // Closes the progress stream and stops a running download.
    void dispose();

    int runningBuildNumber() const { return m_options.runningBuildNumber; }
    // Whether `info` is newer than the running build.
    bool isNewer(const VersionInfo& info) const { return info.buildNumber > m_options.runningBuildNumber; }
    // Whether `info` may be offered at all: newer, and with a version name the installer can be saved
    // under. A version the update would refuse anyway is never put to the user.
    bool canOffer(const VersionInfo& info) const;

private:
    IUpdateChecker& m_checker;
    IFileDownloader& m_downloader;
    IInstaller& m_installer;
    Options m_options;
};

}  // namespace pulsa
