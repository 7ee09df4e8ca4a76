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
QString EnCentralPulsaStrings::updateNotInstalled() const
{
    return QStringLiteral("The update was not installed. The station keeps running.");
}
QString EnCentralPulsaStrings::host() const
{
    return QStringLiteral("Host");
}
QString EnCentralPulsaStrings::port() const
{
    return QStringLiteral("Port");
}
QString EnCentralPulsaStrings::ok() const
{
    return QStringLiteral("OK");
}
QString EnCentralPulsaStrings::cancel() const
{
    return QStringLiteral("Cancel");
}
QString EnCentralPulsaStrings::closeStation() const
{
    return QStringLiteral("Close Central Pulsa?");
}
QString EnCentralPulsaStrings::close() const
{
    return QStringLiteral("Close");
}
QString EnCentralPulsaStrings::buildCloseWarning(int patients) const
{
    return patients == 1 ? QStringLiteral("1 patient will no longer be monitored.")
                         : QStringLiteral("%1 patients will no longer be monitored.").arg(patients);
}
QString EnCentralPulsaStrings::hostRequired() const
{
    return QStringLiteral("Enter the server's host name or address");
}
QString EnCentralPulsaStrings::portRequired() const
{
    return QStringLiteral("Enter the server's port");
}
QString EnCentralPulsaStrings::portNotANumber() const
{
    return QStringLiteral("The port must be a whole number");
}
QString EnCentralPulsaStrings::portOutOfRange() const
{
    return QStringLiteral("The port must be between 1 and 65535");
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

QString EnCentralPulsaStrings::buildConnectingTo(const QString& server) const
{
    return QStringLiteral("Connecting to %1…").arg(server);
}
QString EnCentralPulsaStrings::buildWaitingFor(const QString& server, int seconds) const
{
    return QStringLiteral("Waiting for %1 — retrying in %2 s").arg(server, QString::number(seconds));
}
QString EnCentralPulsaStrings::buildServerLost(const QString& server, int seconds) const
{
    return QStringLiteral("%1 lost — retrying in %2 s").arg(server, QString::number(seconds));
}
QString EnCentralPulsaStrings::buildMoreServersWaiting(int servers) const
{
    return servers == 1 ? QStringLiteral("1 more server not connected")
                        : QStringLiteral("%1 more servers not connected").arg(servers);
}
QString EnCentralPulsaStrings::rememberedServers() const
{
    return QStringLiteral("Remembered servers");
}
QString EnCentralPulsaStrings::buildServerSummary(bool connected, int patients) const
{
    const QString state = connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
    const QString count = patients == 1 ? QStringLiteral("1 patient") : QStringLiteral("%1 patients").arg(patients);
    return state + QStringLiteral(" · ") + count;
}
QString EnCentralPulsaStrings::forget() const
{
    return QStringLiteral("Forget");
}
QString EnCentralPulsaStrings::forgetServer() const
{
    return QStringLiteral("Forget server");
}
QString EnCentralPulsaStrings::buildForgetServerWarning(const QString& server, const QStringList& names) const
{
    const QString question = QStringLiteral("Forget %1? ").arg(server);
    if (names.isEmpty())
        return question + QStringLiteral("The station will no longer connect to it.");
    QString who;
    if (names.size() == 1)
        who = names[0];
    else if (names.size() <= 3)
        who = QStringList(names.begin(), names.end() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
              names.back();
    else
        who = names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" and %1 more").arg(names.size() - 2);
    return question + who + QStringLiteral(" will no longer be monitored.");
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
QString KoCentralPulsaStrings::updateNotInstalled() const
{
    return QStringLiteral("업데이트가 설치되지 않았습니다. 스테이션은 계속 작동합니다.");
}
QString KoCentralPulsaStrings::host() const
{
    return QStringLiteral("호스트");
}
QString KoCentralPulsaStrings::port() const
{
    return QStringLiteral("포트");
}
QString KoCentralPulsaStrings::ok() const
{
    return QStringLiteral("확인");
}
QString KoCentralPulsaStrings::cancel() const
{
    return QStringLiteral("취소");
}
QString KoCentralPulsaStrings::closeStation() const
{
    return QStringLiteral("Central Pulsa를 종료할까요?");
}
QString KoCentralPulsaStrings::close() const
{
    return QStringLiteral("종료");
}
QString KoCentralPulsaStrings::buildCloseWarning(int patients) const
{
    return QStringLiteral("환자 %1명의 모니터링이 중단됩니다.").arg(patients);
}
QString KoCentralPulsaStrings::hostRequired() const
{
    return QStringLiteral("서버의 호스트 이름이나 주소를 입력하세요");
}
QString KoCentralPulsaStrings::portRequired() const
{
    return QStringLiteral("서버의 포트를 입력하세요");
}
QString KoCentralPulsaStrings::portNotANumber() const
{
    return QStringLiteral("포트는 정수로 입력하세요");
}
QString KoCentralPulsaStrings::portOutOfRange() const
{
    return QStringLiteral("포트는 1에서 65535 사이로 입력하세요");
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

QString KoCentralPulsaStrings::buildConnectingTo(const QString& server) const
{
    return QStringLiteral("%1에 연결하는 중…").arg(server);
}
QString KoCentralPulsaStrings::buildWaitingFor(const QString& server, int seconds) const
{
    return QStringLiteral("%1 응답 대기 중 — %2초 후 다시 시도").arg(server, QString::number(seconds));
}
QString KoCentralPulsaStrings::buildServerLost(const QString& server, int seconds) const
{
    return QStringLiteral("%1 연결 끊김 — %2초 후 다시 시도").arg(server, QString::number(seconds));
}
QString KoCentralPulsaStrings::buildMoreServersWaiting(int servers) const
{
    return QStringLiteral("그 외 서버 %1개 연결 안 됨").arg(servers);
}
QString KoCentralPulsaStrings::rememberedServers() const
{
    return QStringLiteral("기억된 서버");
}
QString KoCentralPulsaStrings::buildServerSummary(bool connected, int patients) const
{
    const QString state = connected ? QStringLiteral("연결됨") : QStringLiteral("연결 안 됨");
    return state + QStringLiteral(" · 환자 %1명").arg(patients);
}
QString KoCentralPulsaStrings::forget() const
{
    return QStringLiteral("삭제");
}
QString KoCentralPulsaStrings::forgetServer() const
{
    return QStringLiteral("서버 삭제");
}
QString KoCentralPulsaStrings::buildForgetServerWarning(const QString& server, const QStringList& names) const
{
    const QString question = QStringLiteral("%1 서버를 삭제할까요? ").arg(server);
    if (names.isEmpty())
        return question + QStringLiteral("이 서버에 더 이상 연결하지 않습니다.");
    const QString who = names.size() <= 3 ? names.join(QStringLiteral(", "))
                                          : names[0] + QStringLiteral(", ") + names[1] +
                                                QStringLiteral(" 외 %1명").arg(names.size() - 2);
    return question + who + QStringLiteral("의 모니터링이 중단됩니다.");
}

}  // namespace pulsa
