#pragma once
// The live state of one monitored patient: cleaned HR/RR, ECG samples, connection state, active
// alarm conditions (problems), the alarm log and snooze. Knows nothing of servers; the stream
// connector feeds it and the tiles observe its streams.

#include "alarm_ringer.h"
#include "future.h"
#include "models.h"
#include "preferences.h"
#include "stream.h"
#include "technical_condition.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa {

// Active alarm conditions, a set in insertion order.
using ProblemSet = std::vector<AlarmType>;

// What a unit's alarm logic did, for whoever keeps a record of it (the journal): conditions raised,
// with the batch values that raised them and the limits in force; the alarm log cleared by its
// owner (a user's clear, not a snooze's or a disposal's); a snooze started, with its length, and
// ended. Conditions that end show on problemsStream.
struct AlarmActivity {
    enum class Kind { raised, logCleared, snoozeStarted, snoozeEnded };
    Kind kind = Kind::raised;
    DateTime time;
    std::vector<AlarmType> types;  // raised
    int hr = 0;                    // raised: the batch values (status codes included)
    int rr = 0;
    AlarmSetting limits;    // raised
    int snoozeMinutes = 0;  // snoozeStarted
};

// What a monitor unit uses from its surroundings. Its owner passes them in and keeps them alive
// longer than the unit.
struct MonitorUnitServices {
    // The one alarm sound of the station; required.
    AlarmRinger* ringer = nullptr;
    // The store holding the snooze length; without one a snooze fails and leaves the unit unsnoozed.
    Preferences* preferences = nullptr;
};

class MonitorUnit {
public:
    static constexpr int kHrZeroWindow = 4;
    static constexpr int kRrZeroWindow = 60;
    static constexpr int kAlarmBatchSize = 8;
    static constexpr Micros kSilencePeriod = std::chrono::seconds(4);
    static constexpr Micros kLastRrMemory = std::chrono::seconds(3);
    static constexpr int kDefaultSnoozeMinutes = 5;
    // The rate of the live ECG samples a server sends (µV each).
    static constexpr int kEcgSamplesPerSecond = 128;

    // Throws PulsaException (InvalidArgument) when the services hold no ringer.
    MonitorUnit(int unitId, MonitorUnitServices services);
    virtual ~MonitorUnit();
    MonitorUnit(const MonitorUnit&) = delete;
    MonitorUnit& operator=(const MonitorUnit&) = delete;

    int unitId() const { return m_unitId; }
    const std::string& patientId() const { return m_patientId; }
    const std::optional<Patient>& patient() const { return m_patient; }
    void setPatient(const Patient& patient);
    const std::optional<std::string>& ecgDeviceId() const { return m_ecgDeviceId; }
    void setEcgDeviceId(std::optional<std::string> id) { m_ecgDeviceId = std::move(id); }
    bool isMonitored() const { return m_isMonitored; }
    void setIsMonitored(bool v) { m_isMonitored = v; }

    // Streams (replay-latest unless noted).
    ReplayStream<Patient>& patientStream() { return m_patientStream; }
    ReplayStream<bool>& alarmOnOffStream() { return m_alarmOnOffStream; }
    ReplayStream<std::optional<int>>& hrStream() { return m_hrStream; }
    ReplayStream<std::optional<int>>& rrStream() { return m_rrStream; }
    Stream<std::vector<int>>& ecgStream() { return m_ecgStream; }                   // broadcast
    Stream<EcgSampleData>& ecgSampleDataStream() { return m_ecgSampleDataStream; }  // broadcast
    ReplayStream<ConnectStatus>& ecgConnectStatusStream() { return m_ecgConnectStatusStream; }
    ReplayStream<std::optional<BatteryData>>& ecgBatteryStream() { return m_ecgBatteryStream; }
    ReplayStream<ProblemSet>& problemsStream() { return m_problemsStream; }
    ReplayStream<std::vector<Alarm>>& alarmLogsStream() { return m_alarmLogsStream; }
    ReplayStream<bool>& isOnSnoozeStream() { return m_isOnSnoozeStream; }
    // What has stopped arriving while the patient's streams are meant to run (any status but
    // notFound and disconnected): ECG samples, parameter updates (rates) or both, each after
    // kSilencePeriod without one. Nothing while the streams are shut (the connection status says
    // so) and nothing once data comes again. Starts with nothing stalled.
    ReplayStream<DataStall>& dataStallStream() { return m_dataStallStream; }
    Stream<AlarmActivity>& alarmActivityStream() { return m_alarmActivityStream; }  // broadcast

    // Derived read-only state.
    std::optional<int> hr() const;
    std::optional<int> rr() const;
    std::optional<AlarmSetting> alarmSetting() const;
    std::optional<ConnectStatus> ecgConnectStatus() const;
    bool isNotConnected() const;
    bool canRingAlarm() const;
    bool isRrCalculated() const { return m_isRrCalculated; }
    int rrZeroCount() const { return m_rrZeroCount; }
    std::optional<int> lastRr() const { return m_lastRr; }
    const ProblemSet& problems() const { return m_problems; }
    const std::vector<Alarm>& alarmLogs() const { return m_alarmLogs; }
    std::vector<Alarm> alarmLogsOrderByDesc() const;
    bool isOnSnooze() const;
    DataStall dataStall() const { return m_dataStall; }
    // The patient's ECG is coming in: its streams run (any status but notFound and disconnected)
    // and its samples have not stalled.
    bool isEcgReceived() const;

    // Fed by the stream connector. onGetEcgSampleData throws PulsaException (InvalidArgument) for
    // an absent hr, before anything changes, and for an absent rr while the RR has not settled. The
    // alarm check counts an update only if its hr is present and the RR had settled when the update
    // was published here; the check itself runs at the (deferred) delivery.
    void onGetEcgSampleData(std::optional<EcgSampleData> data);
    void updateHr(std::optional<int> rate);
    void updateRr(std::optional<int> rate);
    void updateEcg(const std::vector<int>& samples);
    void onEcgConnectStatusChanged(ConnectStatus status);
    void clearVitalSigns();

    // Life cycle.
    void startMonitor(bool canGenerateAlarm);
    void stopMonitor();
    virtual void dispose();
    bool isDisposed() const { return m_disposed; }

    // Alarms (overridable: subclasses call the base version first).
    virtual void addAlarms(const std::vector<Alarm>& alarms);
    virtual void clearAlarms();

    // Snooze. startSnooze clears the alarms at once, then opens the unit's preferences store and
    // snoozes for "snoozeMinutes" (default 5). The future fails, leaving the unit not snoozed, when
    // the store is missing or cannot be opened, and as abandoned when the unit is disposed or
    // destroyed while the store opens. When a snooze ends (stopSnooze or its timer), the unit checks
    // at once its last eight updates (a rolling batch, emptied when the vitals are cleared), so a
    // violation that still holds rings again without waiting for the next complete batch.
    Future<void> startSnooze();
    void stopSnooze();

    // {"unit_id", "ecg_device_id", "is_monitored", "patient_id"} as compact JSON text.
    std::string toJson() const;

    // Batch filters of the alarm check.
    static int filterHr(const std::vector<int>& values);
    static int filterRr(const std::vector<int>& values);
    static std::optional<int> filterFakeZeroRate(std::vector<int>& history, std::optional<int> current, int rate,
                                                 int window);

protected:
    AlarmRinger& alarmRinger() { return *m_services.ringer; }
    // A new alarm of the given type for this unit's patient, dated now.
    Alarm generateAlarm(AlarmType type) const;

private:
    // One parameter update as the alarm check sees it: the cleaned rates, and whether the RR had
    // settled when the update was published (not when it is delivered later).
    struct CheckedUpdate {
        std::optional<int> hr;
        std::optional<int> rr;
        bool rrCalculated = false;
    };

    void startCheckEcgAlarmRoutine(bool canGenerateAlarm);
    void onCheckedUpdate(const CheckedUpdate& update, bool canGenerateAlarm);
    void checkBatch(const std::vector<int>& hrs, const std::vector<int>& rrs, bool canGenerateAlarm);
    void endSnooze(bool checkAtOnce);
    void checkEcgAlarm(int hr, int rr, bool canGenerateAlarm);
    void checkRecovered(int hr, int rr);
    void restartSilenceWatch();
    // clearAlarms (the overriding version) for the unit's own reasons: a snooze, its disposal.
    void clearOwnAlarms();
    void publishProblems();
    void addProblem(AlarmType type);
    bool hasProblem(AlarmType type) const;
    void startLastRrTimer();
    // The stall watch: while the streams run, a kind of data (ECG samples, parameter updates) has
    // stalled once kSilencePeriod has passed since its last arrival (or the streams' start).
    void onDataArrived(bool ecg, bool rates);
    void refreshDataStall();
    void publishDataStall(DataStall stall);

    int m_unitId;
    MonitorUnitServices m_services;
    std::string m_patientId;
    std::optional<Patient> m_patient;
    std::optional<std::string> m_ecgDeviceId;
    bool m_isMonitored = false;
    bool m_disposed = false;

    ReplayStream<Patient> m_patientStream;
    ReplayStream<bool> m_alarmOnOffStream;
    ReplayStream<std::optional<int>> m_hrStream;
    ReplayStream<std::optional<int>> m_rrStream;
    Stream<std::vector<int>> m_ecgStream;
    Stream<EcgSampleData> m_ecgSampleDataStream;
    ReplayStream<ConnectStatus> m_ecgConnectStatusStream{ConnectStatus::notFound};
    ReplayStream<std::optional<BatteryData>> m_ecgBatteryStream;
    ReplayStream<ProblemSet> m_problemsStream;
    ReplayStream<std::vector<Alarm>> m_alarmLogsStream;
    ReplayStream<bool> m_isOnSnoozeStream;
    ReplayStream<DataStall> m_dataStallStream{DataStall{}};
    Stream<AlarmActivity> m_alarmActivityStream;

    // Feeds the alarm check with the RR state of publication time; published with
    // ecgSampleDataStream.
    Stream<CheckedUpdate> m_checkedUpdateStream;

    bool m_isRrCalculated = false;
    int m_rrZeroCount = 0;
    std::optional<int> m_lastRr;
    Timer m_lastRrTimer;
    // Timers of earlier clearings still run to their end and then forget lastRr too.
    std::vector<Timer> m_earlierLastRrTimers;
    std::vector<int> m_hrZeroHistory;
    std::vector<int> m_rrZeroHistory;
    ProblemSet m_problems;
    std::vector<Alarm> m_alarmLogs;
    Timer m_snoozeTimer;
    Timer m_silenceTimer;
    DataStall m_dataStall;
    bool m_streamsMeantToRun = false;
    Timer m_stallTimer;
    Micros m_lastEcgAt{0};
    Micros m_lastRatesAt{0};
    SubscriptionGroup m_subscriptions;
    SubscriptionGroup m_monitorSubscriptions;
    std::vector<int> m_batchHr;
    std::vector<int> m_batchRr;
    // The alarm check is running (between startMonitor and stopMonitor), and with which flag.
    bool m_checking = false;
    bool m_canGenerateAlarm = false;
    // The last kAlarmBatchSize counted updates since the vitals were last cleared, oldest first:
    // checked at once when a snooze ends.
    std::vector<int> m_recentHr;
    std::vector<int> m_recentRr;
    // Set while the unit clears its own alarms (a snooze, its disposal): not a user's clear.
    bool m_clearingItself = false;
    // A snooze start still waiting for the store is dropped once the unit is disposed or destroyed.
    Lifetime m_lifetime;
};

}  // namespace pulsa
