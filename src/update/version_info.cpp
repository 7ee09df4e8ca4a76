#include "version_info.h"

#include "core/error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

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

bool isSafeVersionName(const std::string& versionName)
{
    const QString name = QString::fromStdString(versionName);
    if (name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<std::string> installerFileName(OsKind os, const std::string& versionName)
{
    if (!isSafeVersionName(versionName))
        return std::nullopt;
    return "central_pulsa_v" + versionName + (os == OsKind::windows ? ".exe" : ".deb");
}

}  // namespace pulsa
