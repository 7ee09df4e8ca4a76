#pragma once
// Shared table of user-visible texts of the tiles, charts and ECG views, in English and Korean.
// Views pick the table for their current locale each time they are built.

#include "models.h"

#include <QLocale>
#include <QString>

namespace pulsa {

class PulsaStrings {
public:
    virtual ~PulsaStrings() = default;

    // Korean table when the locale's language is Korean (any country), English otherwise. The
    // returned table is a process-wide constant; callers never own it.
    static const PulsaStrings& of(const QLocale& locale);
    // Same rule for a locale name such as "ko", "ko_KR" or "en".
    static const PulsaStrings& of(const QString& localeName);

    virtual QString snooze() const = 0;
    virtual QString finishSnooze() const = 0;
    virtual QString clear() const = 0;
    virtual QString alarmLogs() const = 0;
    virtual QString ecgRecords() const = 0;
    virtual QString secondUnit() const = 0;
    virtual QString heartRate() const = 0;
    virtual QString respiratoryRate() const = 0;
    virtual QString recordDate() const = 0;
    virtual QString lineChart() const = 0;
    virtual QString tableChart() const = 0;
    virtual QString share() const = 0;
    // The vital-signs history: a load that failed, and the actions that load it again.
    virtual QString vitalSignsLoadFailed() const = 0;
    virtual QString retry() const = 0;
    virtual QString refresh() const = 0;
    // Over a tile's ECG while the patient's data is not being received.
    virtual QString noSignal() const = 0;

    // Average heart rate of an ECG record ("72 BPM Average").
    virtual QString buildAverageHr(int averageHr) const = 0;
    // One alarm-log line ("HR LOW!").
    virtual QString buildAlarmType(AlarmType type) const = 0;
    // The title line of an ECG report taken from the station's journal, with its exact span.
    virtual QString buildJournalSpan(const QString& from, const QString& to) const = 0;

protected:
    PulsaStrings() = default;
    PulsaStrings(const PulsaStrings&) = delete;
    PulsaStrings& operator=(const PulsaStrings&) = delete;
};

class EnPulsaStrings final : public PulsaStrings {
public:
    static const EnPulsaStrings& instance();

    QString snooze() const override;
    QString finishSnooze() const override;
    QString clear() const override;
    QString alarmLogs() const override;
    QString ecgRecords() const override;
    QString secondUnit() const override;
    QString heartRate() const override;
    QString respiratoryRate() const override;
    QString recordDate() const override;
    QString lineChart() const override;
    QString tableChart() const override;
    QString share() const override;
    QString vitalSignsLoadFailed() const override;
    QString retry() const override;
    QString refresh() const override;
    QString noSignal() const override;
    QString buildAverageHr(int averageHr) const override;
    QString buildAlarmType(AlarmType type) const override;
    QString buildJournalSpan(const QString& from, const QString& to) const override;

private:
    EnPulsaStrings() = default;
};

class KoPulsaStrings final : public PulsaStrings {
public:
    static const KoPulsaStrings& instance();

    QString snooze() const override;
    QString finishSnooze() const override;
    QString clear() const override;
    QString alarmLogs() const override;
    QString ecgRecords() const override;
    QString secondUnit() const override;
    QString heartRate() const override;
    QString respiratoryRate() const override;
    QString recordDate() const override;
    QString lineChart() const override;
    QString tableChart() const override;
    QString share() const override;
    QString vitalSignsLoadFailed() const override;
    QString retry() const override;
    QString refresh() const override;
    QString noSignal() const override;
    QString buildAverageHr(int averageHr) const override;
    QString buildAlarmType(AlarmType type) const override;
    QString buildJournalSpan(const QString& from, const QString& to) const override;

private:
    KoPulsaStrings() = default;
};

}  // namespace pulsa
