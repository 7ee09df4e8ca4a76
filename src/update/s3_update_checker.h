#pragma once
// The update check against the bucket where releases are published: "<base>/version_info.json",
// signed by "<base>/version_info.json.sig", over HTTPS.

#include "update_checker.h"
#include "update_settings.h"

#include <QByteArray>
#include <QNetworkAccessManager>

namespace pulsa {

// The version file's content: the published version and its installer address.
struct VersionFile {
    VersionInfo info;
    std::string url;
};

// Reads a version file: a JSON object with "versionName" (string), "buildNumber" (integer) and
// "url" (string); other keys are ignored. Throws PulsaException (Format) otherwise.
VersionFile parseVersionFile(const QByteArray& json);

// "<base>/version_info.json" (a trailing slash of the base is dropped).
QUrl versionFileUrl(const QUrl& baseUrl);

class S3UpdateChecker : public IUpdateChecker {
public:
    static constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
    static constexpr qint64 kMaxSignatureFileBytes = 1024;

    // Makes its own network access on the calling (UI) thread.
    explicit S3UpdateChecker(UpdateSettings settings);

    Future<std::optional<VersionInfo>> getLatestVersion() override;
    Future<std::optional<std::string>> getInstallerUrl() override;

private:
    UpdateSettings m_settings;
    QNetworkAccessManager m_network;
    std::optional<std::string> m_installerUrl;
};

}  // namespace pulsa
