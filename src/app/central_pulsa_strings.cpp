#include "central_pulsa_strings.h"

namespace pulsa {

namespace {

QString address(const PulsaServiceInfo& info)
{
    return QString::fromStdString(info.host) + QLatin1Char(':') + QString::number(info.port);
}

}  // namespace

const CentralPulsaStrings& CentralPulsaStrings::of(const QLocale& locale)
{
    // QLocale already maps deprecated language codes to their current ones.
    if (locale.language() == QLocale::Korean)
        return KoCentralPulsaStrings::instance();
    return EnCentralPulsaStrings::instance();
}

const CentralPulsaStrings& CentralPulsaStrings::of(const QString& localeName)
{
    return of(QLocale(localeName));
}

const EnCentralPulsaStrings& EnCentralPulsaStrings::instance()
{
    static const EnCentralPulsaStrings kInstance;
    return kInstance;
}

QString EnCentralPulsaStrings::connect() const
{
    return QStringLiteral("Connect");
}
QString EnCentralPulsaStrings::moreColumns() const
{
    return QStringLiteral("More columns (smaller tiles)");
}
QString EnCentralPulsaStrings::fewerColumns() const
{
    return QStringLiteral("Fewer columns (larger tiles)");
}
QString EnCentralPulsaStrings::moreRows() const
{
    return QStringLiteral("More rows (smaller tiles)");
}
QString EnCentralPulsaStrings::fewerRows() const
{
    return QStringLiteral("Fewer rows (larger tiles)");
}
QString EnCentralPulsaStrings::closeDetail() const
{
    return QStringLiteral("Close");
}
QString EnCentralPulsaStrings::save() const
{
    return QStringLiteral("Save");
}
QString EnCentralPulsaStrings::saveSucceed() const
{
    return QStringLiteral("Save complete");
}
QString EnCentralPulsaStrings::saveCanceled() const
{
    return QStringLiteral("Save canceled");
}
QString EnCentralPulsaStrings::open() const
{
    return QStringLiteral("Open");
}
QString EnCentralPulsaStrings::notSupported() const
{
    return QStringLiteral("Not Supported!");
}
QString EnCentralPulsaStrings::updatePulsaToLatestVersion() const
{
    return QStringLiteral("Please update Pulsa app to latest version.");
}
QString EnCentralPulsaStrings::updateDialog() const
{
    return QStringLiteral("Update Central Pulsa");
}
QString EnCentralPulsaStrings::update() const
{
    return QStringLiteral("Update");
}
QString EnCentralPulsaStrings::noThanks() const
{
    return QStringLiteral("No, Thanks");
}

QString EnCentralPulsaStrings::buildUpdateMessage(const VersionInfo& info) const
{
    return QStringLiteral("A new version ") + QString::fromStdString(info.versionName) +
           QStringLiteral(" is available. Do you want to update it now?");
}

QString EnCentralPulsaStrings::buildConnectionFailed(const PulsaServiceInfo& info) const
{
    return QStringLiteral("Connection with ") + address(info) + QStringLiteral(" failed!");
}

const KoCentralPulsaStrings& KoCentralPulsaStrings::instance()
{
    static const KoCentralPulsaStrings kInstance;
    return kInstance;
}

QString KoCentralPulsaStrings::connect() const
{
    return QStringLiteral("연결");
}
QString KoCentralPulsaStrings::moreColumns() const
{
    return QStringLiteral("열 늘리기 (타일 작게)");
}
QString KoCentralPulsaStrings::fewerColumns() const
{
    return QStringLiteral("열 줄이기 (타일 크게)");
}
QString KoCentralPulsaStrings::moreRows() const
{
    return QStringLiteral("행 늘리기 (타일 작게)");
}
QString KoCentralPulsaStrings::fewerRows() const
{
    return QStringLiteral("행 줄이기 (타일 크게)");
}
QString KoCentralPulsaStrings::closeDetail() const
{
    return QStringLiteral("닫기");
}
QString KoCentralPulsaStrings::save() const
{
    return QStringLiteral("저장");
}
QString KoCentralPulsaStrings::saveSucceed() const
{
    return QStringLiteral("저장이 완료되었습니다");
}
QString KoCentralPulsaStrings::saveCanceled() const
{
    return QStringLiteral("저장이 취소되었습니다");
}
QString KoCentralPulsaStrings::open() const
{
    return QStringLiteral("열기");
}
QString KoCentralPulsaStrings::notSupported() const
{
    return QStringLiteral("지원하지 않습니다!");
}
QString KoCentralPulsaStrings::updatePulsaToLatestVersion() const
{
    return QStringLiteral("Pulsa 앱을 최신버전으로 업데이트 해주세요.");
}
QString KoCentralPulsaStrings::updateDialog() const
{
    return QStringLiteral("Central Pulsa 업데이트");
}
QString KoCentralPulsaStrings::update() const
{
    return QStringLiteral("업데이트");
}
QString KoCentralPulsaStrings::noThanks() const
{
    return QStringLiteral("아니요");
}

QString KoCentralPulsaStrings::buildUpdateMessage(const VersionInfo& info) const
{
    return QStringLiteral("새로운 버전 ") + QString::fromStdString(info.versionName) +
           QStringLiteral("(이)가 발견되었습니다. 업데이트 하시겠습니까?");
}

QString KoCentralPulsaStrings::buildConnectionFailed(const PulsaServiceInfo& info) const
{
    return address(info) + QStringLiteral("와의 연결에 실패하였습니다!");
}

}  // namespace pulsa
