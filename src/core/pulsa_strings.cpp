#include "pulsa_strings.h"

namespace pulsa {

const PulsaStrings& PulsaStrings::of(const QLocale& locale)
{
    // QLocale already maps deprecated language codes to their current ones.
    if (locale.language() == QLocale::Korean)
        return KoPulsaStrings::instance();
    return EnPulsaStrings::instance();
}

const PulsaStrings& PulsaStrings::of(const QString& localeName)
{
    return of(QLocale(localeName));
}

const EnPulsaStrings& EnPulsaStrings::instance()
{
    static const EnPulsaStrings kInstance;
    return kInstance;
}

QString EnPulsaStrings::snooze() const
{
    return QStringLiteral("Snooze");
}
QString EnPulsaStrings::finishSnooze() const
{
    return QStringLiteral("Finish Snooze");
}
QString EnPulsaStrings::clear() const
{
    return QStringLiteral("Clear");
}
QString EnPulsaStrings::alarmLogs() const
{
    return QStringLiteral("Alarm Logs");
}
QString EnPulsaStrings::ecgRecords() const
{
    return QStringLiteral("ECG Records");
}
QString EnPulsaStrings::secondUnit() const
{
    return QStringLiteral("s");
}
QString EnPulsaStrings::heartRate() const
{
    return QStringLiteral("Heart Rate");
}
QString EnPulsaStrings::respiratoryRate() const
{
    return QStringLiteral("Respiratory Rate");
}
QString EnPulsaStrings::recordDate() const
{
    return QStringLiteral("Record Date");
}
QString EnPulsaStrings::lineChart() const
{
    return QStringLiteral("Line Chart");
}
QString EnPulsaStrings::tableChart() const
{
    return QStringLiteral("Table Chart");
}
QString EnPulsaStrings::share() const
{
    return QStringLiteral("Share");
}
QString EnPulsaStrings::vitalSignsLoadFailed() const
{
    return QStringLiteral("The vital signs could not be loaded.");
}
QString EnPulsaStrings::retry() const
{
    return QStringLiteral("Retry");
}
QString EnPulsaStrings::refresh() const
{
    return QStringLiteral("Refresh");
}
QString EnPulsaStrings::noSignal() const
{
    return QStringLiteral("No signal");
}

QString EnPulsaStrings::buildAverageHr(int averageHr) const
{
    return QString::number(averageHr) + QStringLiteral(" BPM Average");
}

QString EnPulsaStrings::buildAlarmType(AlarmType type) const
{
    switch (type) {
        case AlarmType::hrLow:
            return QStringLiteral("HR LOW!");
        case AlarmType::hrHigh:
            return QStringLiteral("HR HIGH!");
        case AlarmType::rrLow:
            return QStringLiteral("RR LOW!");
        case AlarmType::rrHigh:
            return QStringLiteral("RR HIGH!");
        case AlarmType::ecgBatteryLow:
            return QStringLiteral("BATTERY LOW!");
    }
    return {};
}

const KoPulsaStrings& KoPulsaStrings::instance()
{
    static const KoPulsaStrings kInstance;
    return kInstance;
}

QString KoPulsaStrings::snooze() const
{
    return QStringLiteral("재우기");
}
QString KoPulsaStrings::finishSnooze() const
{
    return QStringLiteral("재시작");
}
QString KoPulsaStrings::clear() const
{
    return QStringLiteral("모두 삭제");
}
QString KoPulsaStrings::alarmLogs() const
{
    return QStringLiteral("알람 기록");
}
QString KoPulsaStrings::ecgRecords() const
{
    return QStringLiteral("ECG 기록");
}
QString EnPulsaStrings::buildJournalSpan(const QString& from, const QString& to) const
{
    return QStringLiteral("From the station's journal: %1 to %2").arg(from, to);
}

QString KoPulsaStrings::secondUnit() const
{
    return QStringLiteral("초");
}
QString KoPulsaStrings::heartRate() const
{
    return QStringLiteral("심박수");
}
QString KoPulsaStrings::respiratoryRate() const
{
    return QStringLiteral("호흡수");
}
QString KoPulsaStrings::recordDate() const
{
    return QStringLiteral("기록 시간");
}
QString KoPulsaStrings::lineChart() const
{
    return QStringLiteral("선도표");
}
QString KoPulsaStrings::tableChart() const
{
    return QStringLiteral("표");
}
QString KoPulsaStrings::share() const
{
    return QStringLiteral("공유");
}
QString KoPulsaStrings::vitalSignsLoadFailed() const
{
    return QStringLiteral("생체 신호 기록을 불러오지 못했습니다.");
}
QString KoPulsaStrings::retry() const
{
    return QStringLiteral("다시 시도");
}
QString KoPulsaStrings::refresh() const
{
    return QStringLiteral("새로 고침");
}
QString KoPulsaStrings::noSignal() const
{
    return QStringLiteral("신호 없음");
}

QString KoPulsaStrings::buildAverageHr(int averageHr) const
{
    return QStringLiteral("평균 ") + QString::number(averageHr) + QStringLiteral(" BPM");
}

QString KoPulsaStrings::buildAlarmType(AlarmType type) const
{
    switch (type) {
        case AlarmType::hrLow:
            return QStringLiteral("심박수 낮음!");
        case AlarmType::hrHigh:
            return QStringLiteral("심박수 높음!");
        case AlarmType::rrLow:
            return QStringLiteral("호흡수 낮음!");
        case AlarmType::rrHigh:
            return QStringLiteral("호흡수 높음!");
        case AlarmType::ecgBatteryLow:
            return QStringLiteral("배터리 낮음!");
    }
    return {};
}

QString KoPulsaStrings::buildJournalSpan(const QString& from, const QString& to) const
{
    return QStringLiteral("스테이션 저널 기록: %1 ~ %2").arg(from, to);
}

}  // namespace pulsa
