#pragma once
// The texts of the review pages (a patient's journal, the ward's alarm history), in English and
// Korean, chosen by the same rule as the station's other tables.

#include "journal/journal_reader.h"

#include <QLocale>
#include <QString>

namespace pulsa {

class ReviewStrings {
public:
    virtual ~ReviewStrings() = default;

    // Korean when the locale's language is Korean, English otherwise; a process-wide constant.
    static const ReviewStrings& of(const QLocale& locale);

    // The detail panel's entry to a patient's review page, and the page's title.
    virtual QString review() const = 0;
    virtual QString alarmHistory() const = 0;
    virtual QString back() const = 0;
    virtual QString previousAlarm() const = 0;
    virtual QString nextAlarm() const = 0;
    virtual QString noEarlierAlarm() const = 0;
    virtual QString noLaterAlarm() const = 0;
    // How to move through the journal with the pointer and the keys (the time line's tooltip).
    virtual QString timelineHelp() const = 0;
    virtual QString loading() const = 0;
    virtual QString noEcgHere() const = 0;
    virtual QString journalEmpty() const = 0;
    // The journal could not be read; the argument is the reason.
    virtual QString buildJournalUnreadable(const QString& reason) const = 0;
    // "HR and RR: median of the minute 03:12".
    virtual QString buildMinuteMedian(const QString& minute) const = 0;
    virtual QString eventsInView() const = 0;
    // The legend of the time line's marks.
    virtual QString alarmMark() const = 0;
    virtual QString snoozeMark() const = 0;
    virtual QString connectionLossMark() const = 0;
    virtual QString recordingMark() const = 0;
    // Short names of the trend strip's two lines.
    virtual QString hrShort() const = 0;
    virtual QString rrShort() const = 0;

    // The alarm history: its filters, columns and export.
    virtual QString allPatients() const = 0;
    virtual QString allAlarmTypes() const = 0;
    virtual QString exportCsv() const = 0;
    virtual QString timeColumn() const = 0;
    virtual QString patientColumn() const = 0;
    virtual QString serverColumn() const = 0;
    virtual QString alarmColumn() const = 0;
    virtual QString noAlarms() const = 0;
    // "1 234 alarms" under the filters.
    virtual QString buildAlarmCount(int shown, int total) const = 0;
    // The first part of the exported file's name.
    virtual QString alarmHistoryFileName() const = 0;

    // One line for an event of the journal ("Snoozed for 5 min"); alarm types come from the shared
    // table ("HR HIGH!").
    virtual QString buildEvent(const JournalEvent& event) const = 0;

protected:
    ReviewStrings() = default;
    ReviewStrings(const ReviewStrings&) = delete;
    ReviewStrings& operator=(const ReviewStrings&) = delete;
};

}  // namespace pulsa
