#include "update_settings.h"

#include "update/build_settings.h"

#include <QDebug>
#include <QSettings>

namespace pulsa {

bool isHttpsUrl(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

UpdateSettings buildUpdateSettings()
{
    UpdateSettings s;
    s.runningBuildNumber = build::kBuildNumber;
    s.versionName = build::kVersionName;
    s.baseUrl = QUrl(QString::fromUtf8(build::kUpdateBaseUrl), QUrl::StrictMode);
    s.maxInstallerBytes = build::kUpdateMaxBytes;
    s.maxDownloadBytesPerSecond = build::kUpdateMaxBytesPerSecond;
    s.publicKey = Ed25519PublicKey::fromHex(build::kUpdatePublicKeyHex);
    s.publisher = build::kUpdatePublisher;
    return s;
}

UpdateSettings readUpdateSettings(const QSettings& settings)
{
    UpdateSettings s = buildUpdateSettings();
    const QString baseUrl = settings.value(QLatin1String(kUpdateBaseUrlKey)).toString().trimmed();
    if (!baseUrl.isEmpty()) {
        s.baseUrl = QUrl(baseUrl, QUrl::StrictMode);
        if (!isHttpsUrl(s.baseUrl)) {
            qWarning().noquote() << "update: check off: the configured address is not an https address:" << baseUrl;
            s.baseUrl.clear();
        }
    }
    const QString caFile = settings.value(QLatin1String(kUpdateCaCertificateFileKey)).toString();
    if (!caFile.isEmpty()) {
        s.extraCaCertificates =
            QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (s.extraCaCertificates.isEmpty())
            qWarning().noquote() << "update: no certificate could be read from the configured file" << caFile;
    }
    return s;
}

}  // namespace pulsa
