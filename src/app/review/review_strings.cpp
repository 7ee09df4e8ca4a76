#include "review_strings.h"

#include "review_data.h"

#include "core/pulsa_strings.h"
#include "journal/journal_events.h"

#include <QJsonArray>

namespace pulsa {

namespace {

namespace ev = journal_events;

// The alarm types of an alarm event in the shared table's words ("HR HIGH!, RR LOW!").
QString alarmTypes(const JournalEvent& e, const PulsaStrings& strings)
{
    QStringList names;
    for (const QJsonValue& v : e.fields.value(QStringLiteral("types")).toArray()) {
        const auto type = alarmTypeFromJournal(v.toString());
        names.append(type ? strings.buildAlarmType(*type) : v.toString());
    }
    return names.join(QStringLiteral(", "));
}

QString value(const JournalEvent& e, const char* key)
{
    const QJsonValue v = e.fields.value(QLatin1String(key));
    return v.isDouble() ? QString::number(v.toInt()) : QStringLiteral("--");
}

class EnReviewStrings final : public ReviewStrings {
public:
    QString review() const override { return QStringLiteral("Review"); }
    QString alarmHistory() const override { return QStringLiteral("Alarm history"); }
    QString back() const override { return QStringLiteral("Back"); }
    QString previousAlarm() const override { return QStringLiteral("Previous alarm"); }
    QString nextAlarm() const override { return QStringLiteral("Next alarm"); }
    QString noEarlierAlarm() const override { return QStringLiteral("No earlier alarm"); }
    QString noLaterAlarm() const override { return QStringLiteral("No later alarm"); }
    QString timelineHelp() const override
    {
        return QStringLiteral(
            "Click or drag to choose a moment; the wheel zooms.\n"
            "← → 10 s · Page Up/Down 40 s · Shift+← → 10 min · Home/End\n"
            "[ ] previous/next alarm · + − zoom · 0 whole span");
    }
    QString loading() const override { return QStringLiteral("Loading…"); }
    QString noEcgHere() const override { return QStringLiteral("No ECG in the journal at this time"); }
    QString journalEmpty() const override
    {
        return QStringLiteral("The station's journal holds nothing of this patient yet");
    }
    QString buildJournalUnreadable(const QString& reason) const override
    {
        return QStringLiteral("The station's journal cannot be read: %1").arg(reason);
    }
    QString buildMinuteMedian(const QString& minute) const override
    {
        return QStringLiteral("median of the minute %1").arg(minute);
    }
    QString eventsInView() const override { return QStringLiteral("Events shown"); }
    QString alarmMark() const override { return QStringLiteral("Alarm"); }
    QString snoozeMark() const override { return QStringLiteral("Snooze"); }
    QString connectionLossMark() const override { return QStringLiteral("Connection lost"); }
    QString recordingMark() const override { return QStringLiteral("Recording"); }
    QString hrShort() const override { return QStringLiteral("HR"); }
    QString rrShort() const override { return QStringLiteral("RR"); }
    QString allPatients() const override { return QStringLiteral("All patients"); }
    QString allAlarmTypes() const override { return QStringLiteral("All alarm types"); }
    QString exportCsv() const override { return QStringLiteral("Export CSV"); }
    QString timeColumn() const override { return QStringLiteral("Time"); }
    QString patientColumn() const override { return QStringLiteral("Patient"); }
    QString serverColumn() const override { return QStringLiteral("Server"); }
    QString alarmColumn() const override { return QStringLiteral("Alarm"); }
    QString noAlarms() const override { return QStringLiteral("No alarms in the station's journal"); }
    QString buildAlarmCount(int shown, int total) const override
    {
        return shown == total ? QStringLiteral("%1 alarms").arg(total)
                              : QStringLiteral("%1 of %2 alarms").arg(shown).arg(total);
    }
    QString alarmHistoryFileName() const override { return QStringLiteral("Alarm history"); }

    QString buildEvent(const JournalEvent& e) const override
    {
        const PulsaStrings& strings = PulsaStrings::of(QLocale(QLocale::English));
        const QString stream = e.fields.value(QStringLiteral("stream")).toString();
        if (e.kind == ev::kAlarmRaised)
            return QStringLiteral("%1 (HR %2, RR %3)").arg(alarmTypes(e, strings), value(e, "hr"), value(e, "rr"));
        if (e.kind == ev::kAlarmCleared)
            return QStringLiteral("Alarm over: %1").arg(alarmTypes(e, strings));
        if (e.kind == ev::kSnoozeStarted)
            return QStringLiteral("Snoozed for %1 min").arg(value(e, "minutes"));
        if (e.kind == ev::kSnoozeEnded)
            return QStringLiteral("Snooze ended");
        if (e.kind == ev::kAlarmLogCleared)
            return QStringLiteral("Alarm log cleared");
        if (e.kind == ev::kRecordingStarted)
            return QStringLiteral("ECG recording started");
        if (e.kind == ev::kRecordingStopped)
            return QStringLiteral("ECG recording stopped");
        if (e.kind == ev::kPatientAdmitted)
            return QStringLiteral("Admitted");
        if (e.kind == ev::kPatientUpdated)
            return QStringLiteral("Patient details changed");
        if (e.kind == ev::kPatientDischarged)
            return QStringLiteral("Discharged");
        if (e.kind == ev::kStreamLost)
            return stream.isEmpty() ? QStringLiteral("Stream lost") : QStringLiteral("Stream lost (%1)").arg(stream);
        if (e.kind == ev::kStreamRegained)
            return stream.isEmpty() ? QStringLiteral("Stream back") : QStringLiteral("Stream back (%1)").arg(stream);
        if (e.kind == ev::kServerLost)
            return QStringLiteral("Server lost");
        if (e.kind == ev::kServerRegained)
            return QStringLiteral("Server back");
        if (e.kind == ev::kTechnicalCondition)
            return QStringLiteral("%1 %2").arg(
                e.fields.value(QStringLiteral("condition")).toString(),
                e.fields.value(QStringLiteral("active")).toBool() ? QStringLiteral("began") : QStringLiteral("ended"));
        return QString::fromStdString(e.kind);
    }
};

class KoReviewStrings final : public ReviewStrings {
public:
    QString review() const override { return QStringLiteral("기록 보기"); }
    QString alarmHistory() const override { return QStringLiteral("알람 기록"); }
    QString back() const override { return QStringLiteral("뒤로"); }
    QString previousAlarm() const override { return QStringLiteral("이전 알람"); }
    QString nextAlarm() const override { return QStringLiteral("다음 알람"); }
    QString noEarlierAlarm() const override { return QStringLiteral("이전 알람이 없습니다"); }
    QString noLaterAlarm() const override { return QStringLiteral("다음 알람이 없습니다"); }
    QString timelineHelp() const override
    {
        return QStringLiteral(
            "클릭하거나 끌어서 시각을 고르고, 휠로 확대합니다.\n"
            "← → 10초 · Page Up/Down 40초 · Shift+← → 10분 · Home/End\n"
            "[ ] 이전/다음 알람 · + − 확대/축소 · 0 전체 기간");
    }
    QString loading() const override { return QStringLiteral("불러오는 중…"); }
    QString noEcgHere() const override { return QStringLiteral("이 시각의 ECG 기록이 저널에 없습니다"); }
    QString journalEmpty() const override { return QStringLiteral("스테이션 저널에 이 환자의 기록이 아직 없습니다"); }
    QString buildJournalUnreadable(const QString& reason) const override
    {
        return QStringLiteral("스테이션 저널을 읽을 수 없습니다: %1").arg(reason);
    }
    QString buildMinuteMedian(const QString& minute) const override
    {
        return QStringLiteral("%1 1분 중앙값").arg(minute);
    }
    QString eventsInView() const override { return QStringLiteral("표시된 이벤트"); }
    QString alarmMark() const override { return QStringLiteral("알람"); }
    QString snoozeMark() const override { return QStringLiteral("일시 중지"); }
    QString connectionLossMark() const override { return QStringLiteral("연결 끊김"); }
    QString recordingMark() const override { return QStringLiteral("녹화"); }
    QString hrShort() const override { return QStringLiteral("심박"); }
    QString rrShort() const override { return QStringLiteral("호흡"); }
    QString allPatients() const override { return QStringLiteral("모든 환자"); }
    QString allAlarmTypes() const override { return QStringLiteral("모든 알람 종류"); }
    QString exportCsv() const override { return QStringLiteral("CSV 내보내기"); }
    QString timeColumn() const override { return QStringLiteral("시각"); }
    QString patientColumn() const override { return QStringLiteral("환자"); }
    QString serverColumn() const override { return QStringLiteral("서버"); }
    QString alarmColumn() const override { return QStringLiteral("알람"); }
    QString noAlarms() const override { return QStringLiteral("스테이션 저널에 알람이 없습니다"); }
    QString buildAlarmCount(int shown, int total) const override
    {
        return shown == total ? QStringLiteral("알람 %1건").arg(total)
                              : QStringLiteral("알람 %2건 중 %1건").arg(shown).arg(total);
    }
    QString alarmHistoryFileName() const override { return QStringLiteral("알람 기록"); }

    QString buildEvent(const JournalEvent& e) const override
    {
        const PulsaStrings& strings = PulsaStrings::of(QLocale(QLocale::Korean));
        const QString stream = e.fields.value(QStringLiteral("stream")).toString();
        if (e.kind == ev::kAlarmRaised)
            return QStringLiteral("%1 (심박수 %2, 호흡수 %3)")
                .arg(alarmTypes(e, strings), value(e, "hr"), value(e, "rr"));
        if (e.kind == ev::kAlarmCleared)
            return QStringLiteral("알람 해소: %1").arg(alarmTypes(e, strings));
        if (e.kind == ev::kSnoozeStarted)
            return QStringLiteral("알람 %1분 일시 중지").arg(value(e, "minutes"));
        if (e.kind == ev::kSnoozeEnded)
            return QStringLiteral("일시 중지 끝");
        if (e.kind == ev::kAlarmLogCleared)
            return QStringLiteral("알람 기록 지움");
        if (e.kind == ev::kRecordingStarted)
            return QStringLiteral("ECG 녹화 시작");
        if (e.kind == ev::kRecordingStopped)
            return QStringLiteral("ECG 녹화 중지");
        if (e.kind == ev::kPatientAdmitted)
            return QStringLiteral("입원");
        if (e.kind == ev::kPatientUpdated)
            return QStringLiteral("환자 정보 변경");
        if (e.kind == ev::kPatientDischarged)
            return QStringLiteral("퇴원");
        if (e.kind == ev::kStreamLost)
            return stream.isEmpty() ? QStringLiteral("스트림 끊김") : QStringLiteral("스트림 끊김 (%1)").arg(stream);
        if (e.kind == ev::kStreamRegained)
            return stream.isEmpty() ? QStringLiteral("스트림 복구") : QStringLiteral("스트림 복구 (%1)").arg(stream);
        if (e.kind == ev::kServerLost)
            return QStringLiteral("서버 연결 끊김");
        if (e.kind == ev::kServerRegained)
            return QStringLiteral("서버 연결 복구");
        if (e.kind == ev::kTechnicalCondition)
            return QStringLiteral("%1 %2").arg(
                e.fields.value(QStringLiteral("condition")).toString(),
                e.fields.value(QStringLiteral("active")).toBool() ? QStringLiteral("시작") : QStringLiteral("끝"));
        return QString::fromStdString(e.kind);
    }
};

}  // namespace

const ReviewStrings& ReviewStrings::of(const QLocale& locale)
{
    static const EnReviewStrings kEnglish;
    static const KoReviewStrings kKorean;
    if (locale.language() == QLocale::Korean)
        return kKorean;
    return kEnglish;
}

}  // namespace pulsa
