/*
 * Fetches the version file and its signature, and parses the file only after the signature has
 * verified with the configured key. A successful getLatestVersion() also stores the installer
 * address that getInstallerUrl() hands out, so that one answers none until a check has succeeded.
 * An empty base address or a file status other than 200 means no version, while a missing key, a
 * bad signature or malformed content throws.
 */
#include "s3_update_checker.h"

#include "update_request.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace pulsa {

VersionFile parseVersionFile(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw PulsaException(Error::format("version file is not JSON: " + parseError.errorString().toStdString()));
    if (!document.isObject())
        throw PulsaException(Error::format("version file is not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue versionName = object.value(QLatin1String("versionName"));
    const QJsonValue buildNumber = object.value(QLatin1String("buildNumber"));
    const QJsonValue url = object.value(QLatin1String("url"));
    if (!versionName.isString())
        throw PulsaException(Error::format("version file: \"versionName\" is not a string"));
    if (!url.isString())
        throw PulsaException(Error::format("version file: \"url\" is not a string"));
    // JSON numbers are doubles, so 42.0 passes as 42, while 42.5 differs from its floor and is
    // refused. The range test comes before the cast because converting a double outside the range
    // of int is undefined; 3000000000 is refused here.
    const double number = buildNumber.toDouble(std::nan(""));
    if (!buildNumber.isDouble() || number != std::floor(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        throw PulsaException(Error::format("version file: \"buildNumber\" is not an integer"));
    VersionFile file;
    file.info.buildNumber = static_cast<int>(number);
    file.info.versionName = versionName.toString().toStdString();
    file.url = url.toString().toStdString();
    return file;
}

QUrl versionFileUrl(const QUrl& baseUrl)
{
    return QUrl(baseUrl.toString(QUrl::StripTrailingSlash) + QLatin1String("/version_info.json"));
}

S3UpdateChecker::S3UpdateChecker(UpdateSettings settings) : m_settings(std::move(settings)) {}

Future<std::optional<VersionInfo>> S3UpdateChecker::getLatestVersion()
{
    if (m_settings.baseUrl.isEmpty())
        co_return std::nullopt;
    // Checked before any request is made.
    if (!m_settings.publicKey)
        throw PulsaException(Error::other("no release key is built in, so no version file can be verified"));
    const QUrl fileUrl = versionFileUrl(m_settings.baseUrl);
    auto fileFetch = fetchSmallFile(m_network, fileUrl, kMaxVersionFileBytes, m_settings.extraCaCertificates);
    const FetchedFile file = co_await fileFetch;
    if (file.status != 200)
        co_return std::nullopt;

    const QUrl signatureUrl(fileUrl.toString() + QLatin1String(".sig"));
    auto signatureFetch =
        fetchSmallFile(m_network, signatureUrl, kMaxSignatureFileBytes, m_settings.extraCaCertificates);
    const FetchedFile signatureFile = co_await signatureFetch;
    if (signatureFile.status != 200)
        throw PulsaException(Error::other("the version file is not signed (its signature answered HTTP status " +
                                          std::to_string(signatureFile.status) + ")"));
    const auto signature = parseSignatureFile(signatureFile.body);
    // Hashes the body exactly as received, since parsing and rewriting it could change bytes. The
    // fixed name is part of the signed message, so a signature made for an installer does not
    // match here.
    if (!signature ||
        !m_settings.publicKey->verifyFile(Sha512::of(file.body), QStringLiteral("version_info.json"), *signature))
        throw PulsaException(Error::other("the version file's signature is not valid"));

    VersionFile parsed = parseVersionFile(file.body);
    // Reached only with verified and parsed content. A later check that fails leaves the earlier
    // address in place.
    m_installerUrl = std::move(parsed.url);
    co_return parsed.info;
}

Future<std::optional<std::string>> S3UpdateChecker::getInstallerUrl()
{
    return makeReadyFuture(m_installerUrl);
}

}  // namespace pulsa
