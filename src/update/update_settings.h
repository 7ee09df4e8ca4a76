#pragma once
// What the update flow needs to know: the running build, where updates are published, how large an
// installer may be, the key that signs them, and the certificates trusted for the download besides
// the system's. Fixed at build time; an administrator may point the station at a clinic's own
// mirror in the station's settings file.

#include "signature_check.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <optional>
#include <string>

class QSettings;

namespace pulsa {

struct UpdateSettings {
    int runningBuildNumber = 0;
    std::string versionName;
    // Folder holding "version_info.json"; empty: the station never checks.
    QUrl baseUrl;
    qint64 maxInstallerBytes = 0;
    // The installer downloads no faster than this (0: as fast as it comes), so the download leaves
    // the station's CPU to the ward's screen.
    qint64 maxDownloadBytesPerSecond = 0;
    // Without a key nothing verifies, so nothing is ever offered or installed.
    std::optional<Ed25519PublicKey> publicKey;
    // Trusted for the update downloads in addition to the system's trust store.
    QList<QSslCertificate> extraCaCertificates;
    // Windows: the code-signing publisher every installer must carry.
    std::string publisher;
};

// Keys of the station's settings file read by readUpdateSettings.
inline constexpr const char* kUpdateBaseUrlKey = "update/baseUrl";
inline constexpr const char* kUpdateCaCertificateFileKey = "update/caCertificateFile";

// The settings the station was built with.
UpdateSettings buildUpdateSettings();

// The build's settings with the administrator's overrides from `settings`: "update/baseUrl" replaces
// the address (it must be https; anything else turns the check off, with a warning), and
// "update/caCertificateFile" names a PEM file of certificates trusted in addition to the system's.
UpdateSettings readUpdateSettings(const QSettings& settings);

// Whether the address is an absolute https address with a host.
bool isHttpsUrl(const QUrl& url);

}  // namespace pulsa
