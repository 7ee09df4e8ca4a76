#include "monitor_unit.h"

#include "jsonify.h"
#include "perf_probe.h"

#include <QDebug>

#include <algorithm>

namespace pulsa {

namespace {

// Status codes a server sends in place of an HR.
constexpr int kHrCodeLow = -101;
constexpr int kHrCodeHigh = -301;
constexpr int kHrCodeLowBelow40 = -316;
// -316 raises hrLow only when the low limit is above this.
constexpr int kHrCodeLowBelow40Limit = 40;

MonitorUnitServices checked(MonitorUnitServices services)
{
    if (!services.ringer)
        throw PulsaException(Error::invalidArgument("a monitor unit needs an alarm ringer"));
    return services;
}

// Mean of the valid values without their minimum and maximum; the first valid value when fewer than
// three are valid; `none` when no value is valid.
int trimmedMean(const std::vector<int>& valid, int none)
{
    if (valid.empty())
        return none;
    if (valid.size() < 3)
        return valid.front();
    long long sum = 0;
    int lo = valid.front();
    int hi = valid.front();
    for (int v : valid) {
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return static_cast<int>((sum - lo - hi) / static_cast<long long>(valid.size() - 2));
}

AlarmActivity activityNow(AlarmActivity::Kind kind)
{
    AlarmActivity a;
    a.kind = kind;
    a.time = DateTime::now();
    return a;
}

}  // namespace

MonitorUnit::MonitorUnit(int unitId, MonitorUnitServices services) : m_unitId(unitId), m_services(checked(services))
{
    // Silence watch: every HR publication, absent included, restarts the quiet period; when it runs
    // out the vitals are cleared, which publishes absent and so re-arms the watch.
    m_subscriptions.add(m_hrStream.listen([this](const std::optional<int>&) { restartSilenceWatch(); }));
}

MonitorUnit::~MonitorUnit() = default;

// ---- state ----

void MonitorUnit::setPatient(const Patient& patient)
{
    m_patient = patient;
    m_patientId = patient.patientId;
    m_patientStream.add(patient);
    m_alarmOnOffStream.add(patient.alarmSetting.onOff);
}

std::optional<int> MonitorUnit::hr() const
{
    const auto& v = m_hrStream.value();
    return v ? *v : std::nullopt;
}

std::optional<int> MonitorUnit::rr() const
{
    const auto& v = m_rrStream.value();
    return v ? *v : std::nullopt;
}

std::optional<AlarmSetting> MonitorUnit::alarmSetting() const
{
    if (!m_patient)
        return std::nullopt;
    return m_patient->alarmSetting;
}

std::optional<ConnectStatus> MonitorUnit::ecgConnectStatus() const
{
    return m_ecgConnectStatusStream.value();
}

bool MonitorUnit::isNotConnected() const
{
    const auto status = ecgConnectStatus();
    return !(status == ConnectStatus::connected || status == ConnectStatus::ready);
}

bool MonitorUnit::isOnSnooze() const
{
    return m_isOnSnoozeStream.value().value_or(false);
}

bool MonitorUnit::isEcgReceived() const
{
    return m_streamsMeantToRun && !m_dataStall.ecg;
}

bool MonitorUnit::canRingAlarm() const
{
    const auto setting = alarmSetting();
    return setting && setting->onOff && !isOnSnooze();
}

std::vector<Alarm> MonitorUnit::alarmLogsOrderByDesc() const
{
    std::vector<Alarm> sorted = m_alarmLogs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Alarm& a, const Alarm& b) { return a.dateTime > b.dateTime; });
    return sorted;
}

std::string MonitorUnit::toJson() const
{
    const JsonValue patientId = m_patient ? JsonValue(m_patientId) : JsonValue();
    return JsonValue::object({
                                 {"unit_id", m_unitId},
                                 {"ecg_device_id", m_ecgDeviceId},
                                 {"is_monitored", m_isMonitored},
                                 {"patient_id", patientId},
                             })
        .dump();
}

// ---- rate cleaning ----

std::optional<int> MonitorUnit::filterFakeZeroRate(std::vector<int>& history, std::optional<int> current, int rate,
                                                   int window)
{
    if (rate != 0) {
        history.clear();
        return rate;
    }
    if (history.size() <= static_cast<std::size_t>(window)) {
        // Hold the zero back: a short run of zeros is a dropout, not a rate.
        history.push_back(0);
        return current;
    }
    history.clear();
    return 0;
}

void MonitorUnit::onGetEcgSampleData(std::optional<EcgSampleData> data)
{
    if (!data || m_disposed)
        return;
    // The samples an update may carry arrive with its rates: one change of the stall, not two.
    onDataArrived(!data->ecg.empty(), true);
    if (!data->hr)
        throw PulsaException(Error::invalidArgument("parameter update without hr"));
    updateHr(data->hr);
    if (auto* p = PerfProbe::sink())
        p->parameterArrived(m_unitId, hr());
    updateRr(data->rr);
    updateEcg(data->ecg);
    data->hr = hr();
    data->rr = rr();
    m_checkedUpdateStream.add(CheckedUpdate{data->hr, data->rr, m_isRrCalculated});
    m_ecgSampleDataStream.add(std::move(*data));
}

void MonitorUnit::updateHr(std::optional<int> rate)
{
    if (!rate)
        throw PulsaException(Error::invalidArgument("absent hr"));
    std::optional<int> output;
    if (*rate < 0) {
        // A status code passes unchanged and ends any run of zeros.
        m_hrZeroHistory.clear();
        output = *rate;
    } else {
        output = filterFakeZeroRate(m_hrZeroHistory, hr(), *rate, kHrZeroWindow);
    }
    m_hrStream.add(output);
}

void MonitorUnit::updateRr(std::optional<int> rate)
{
    if (!rate) {
        if (!m_isRrCalculated)
            throw PulsaException(Error::invalidArgument("absent rr while the rr has not settled"));
        m_rrStream.add(std::nullopt);
        return;
    }
    std::optional<int> output;
    if (m_isRrCalculated) {
        output = filterFakeZeroRate(m_rrZeroHistory, rr(), *rate, kRrZeroWindow);
    } else if (*rate > 0) {
        m_rrZeroCount = 0;
        m_isRrCalculated = true;
        output = *rate;
    } else if (*rate < 0) {
        output = *rate;
    } else {
        output = 0;
        if (m_lastRr && m_lastRrTimer.isActive()) {
            // A zero right after a gap brings back the RR from before the gap.
            m_lastRrTimer.cancel();
            output = m_lastRr;
            m_rrZeroCount = 0;
            m_isRrCalculated = true;
        }
        ++m_rrZeroCount;
        if (m_rrZeroCount > kRrZeroWindow) {
            m_rrZeroCount = 0;
            m_isRrCalculated = true;
        }
    }
    m_rrStream.add(output);
}

void MonitorUnit::updateEcg(const std::vector<int>& samples)
{
    if (samples.empty() || m_disposed)
        return;
    onDataArrived(true, false);
    m_ecgStream.add(samples);
}

void MonitorUnit::onEcgConnectStatusChanged(ConnectStatus status)
{
    if (m_disposed)
        return;
    m_ecgConnectStatusStream.add(status);
    const bool shut = status == ConnectStatus::disconnected || status == ConnectStatus::notFound;
    // A stream that failed (error) is being reopened: its data is still expected, and its absence
    // is a stall.
    if (!shut && !m_streamsMeantToRun) {
        // Counted from the streams' start. Streams that run already (a failed one reopened) go on
        // being watched from their last data.
        m_lastEcgAt = m_lastRatesAt = Scheduler::instance().monotonicNow();
    }
    m_streamsMeantToRun = !shut;
    refreshDataStall();
    if (!shut)
        return;
    m_ecgBatteryStream.add(std::nullopt);
    m_hrZeroHistory.clear();
    m_rrZeroHistory.clear();
    clearVitalSigns();
}

void MonitorUnit::clearVitalSigns()
{
    if (m_disposed)
        return;
    m_hrStream.add(std::nullopt);
    const auto currentRr = rr();
    m_lastRr = (currentRr && *currentRr == 0) ? std::nullopt : currentRr;
    m_rrStream.add(std::nullopt);
    m_isRrCalculated = false;
    m_rrZeroCount = 0;

    // Rates from before a gap must not raise an alarm when a snooze ends.
    m_recentHr.clear();
    m_recentRr.clear();

    std::erase_if(m_problems, [](AlarmType t) { return t != AlarmType::ecgBatteryLow; });
    publishProblems();
    if (m_problems.empty())
        m_services.ringer->stopRingAlarm(m_unitId);

    startLastRrTimer();
}

void MonitorUnit::startLastRrTimer()
{
    // A timer of an earlier clearing is not cancelled: it still forgets lastRr when it runs out.
    std::erase_if(m_earlierLastRrTimers, [](const Timer& t) { return !t.isActive(); });
    if (m_lastRrTimer.isActive())
        m_earlierLastRrTimers.push_back(std::move(m_lastRrTimer));
    m_lastRrTimer.start(kLastRrMemory, [this] { m_lastRr.reset(); });
}

void MonitorUnit::onDataArrived(bool ecg, bool rates)
{
    // Only the time is noted per arrival; the watch looks at the times when one may have run out
    // (a few times a minute), instead of a timer restarted for every chunk of every patient.
    const Micros now = Scheduler::instance().monotonicNow();
    if (ecg)
        m_lastEcgAt = now;
    if (rates)
        m_lastRatesAt = now;
    if (m_dataStall.any() || !m_stallTimer.isActive())
        refreshDataStall();
}

void MonitorUnit::refreshDataStall()
{
    if (!m_streamsMeantToRun) {
        m_stallTimer.cancel();
        publishDataStall(DataStall{});
        return;
    }
    const Micros now = Scheduler::instance().monotonicNow();
    const DataStall stall{now - m_lastEcgAt >= kSilencePeriod, now - m_lastRatesAt >= kSilencePeriod};
    publishDataStall(stall);
    if (m_stallTimer.isActive() || (stall.ecg && stall.rates))
        return;
    // The next moment a kind still arriving may run out.
    const Micros next = std::min(stall.ecg ? Micros::max() : m_lastEcgAt, stall.rates ? Micros::max() : m_lastRatesAt);
    m_stallTimer.start(next + kSilencePeriod - now, [this] { refreshDataStall(); });
}

void MonitorUnit::publishDataStall(DataStall stall)
{
    if (stall == m_dataStall)
        return;
    m_dataStall = stall;
    m_dataStallStream.add(stall);
}

void MonitorUnit::restartSilenceWatch()
{
    if (m_disposed)
        return;
    m_silenceTimer.start(kSilencePeriod, [this] { clearVitalSigns(); });
}

// ---- life cycle ----

void MonitorUnit::startMonitor(bool canGenerateAlarm)
{
    if (m_disposed)
        return;
    m_isMonitored = true;
    clearVitalSigns();
    startCheckEcgAlarmRoutine(canGenerateAlarm);
}

void MonitorUnit::stopMonitor()
{
    m_isMonitored = false;
    m_checking = false;
    m_monitorSubscriptions.cancel();
}

void MonitorUnit::dispose()
{
    if (m_disposed)
        return;
    qDebug().noquote() << QString::number(m_unitId) + " disposed~~";
    endSnooze(false);
    clearOwnAlarms();
    m_disposed = true;
    m_lifetime.invalidate();
    m_lastRrTimer.cancel();
    m_earlierLastRrTimers.clear();
    m_snoozeTimer.cancel();
    m_silenceTimer.cancel();
    m_stallTimer.cancel();
    m_subscriptions.cancel();
    m_monitorSubscriptions.cancel();

    m_patientStream.close();
    m_alarmOnOffStream.close();
    m_hrStream.close();
    m_rrStream.close();
    m_ecgStream.close();
    m_ecgSampleDataStream.close();
    m_checkedUpdateStream.close();
    m_ecgConnectStatusStream.close();
    m_ecgBatteryStream.close();
    m_problemsStream.close();
    m_alarmLogsStream.close();
    m_isOnSnoozeStream.close();
    m_dataStallStream.close();
    m_alarmActivityStream.close();
}

// ---- alarm check ----

void MonitorUnit::startCheckEcgAlarmRoutine(bool canGenerateAlarm)
{
    m_monitorSubscriptions.cancel();
    m_batchHr.clear();
    m_batchRr.clear();
    m_checking = true;
    m_canGenerateAlarm = canGenerateAlarm;
    m_monitorSubscriptions.add(m_checkedUpdateStream.listen(
        [this, canGenerateAlarm](const CheckedUpdate& update) { onCheckedUpdate(update, canGenerateAlarm); }));
}

void MonitorUnit::onCheckedUpdate(const CheckedUpdate& update, bool canGenerateAlarm)
{
    // Updates without an HR, or published before the RR settled, are left out; they do not break a
    // batch.
    if (!update.hr || !update.rrCalculated)
        return;
    // An absent RR (published as such once settled) counts as no valid reading.
    const int rr = update.rr.value_or(0);
    m_recentHr.push_back(*update.hr);
    m_recentRr.push_back(rr);
    if (m_recentHr.size() > static_cast<std::size_t>(kAlarmBatchSize)) {
        m_recentHr.erase(m_recentHr.begin());
        m_recentRr.erase(m_recentRr.begin());
    }
    m_batchHr.push_back(*update.hr);
    m_batchRr.push_back(rr);
    if (m_batchHr.size() < static_cast<std::size_t>(kAlarmBatchSize))
        return;
    const std::vector<int> hrs = std::move(m_batchHr);
    const std::vector<int> rrs = std::move(m_batchRr);
    m_batchHr.clear();
    m_batchRr.clear();
    checkBatch(hrs, rrs, canGenerateAlarm);
}

void MonitorUnit::checkBatch(const std::vector<int>& hrs, const std::vector<int>& rrs, bool canGenerateAlarm)
{
    // A snoozed unit, or one whose alarms are off, drops the whole batch: nothing raised or
    // cleared.
    if (!canRingAlarm())
        return;
    const int hr = filterHr(hrs);
    const int rr = filterRr(rrs);
    checkEcgAlarm(hr, rr, canGenerateAlarm);
    checkRecovered(hr, rr);
}

int MonitorUnit::filterHr(const std::vector<int>& values)
{
    std::vector<int> valid;
    std::copy_if(values.begin(), values.end(), std::back_inserter(valid), [](int v) { return v >= 0; });
    // No valid reading: the batch carries status codes; the last one stands.
    return trimmedMean(valid, values.empty() ? 0 : values.back());
}

int MonitorUnit::filterRr(const std::vector<int>& values)
{
    std::vector<int> valid;
    std::copy_if(values.begin(), values.end(), std::back_inserter(valid), [](int v) { return v > 0; });
    return trimmedMean(valid, 0);
}

void MonitorUnit::checkEcgAlarm(int hr, int rr, bool canGenerateAlarm)
{
    const auto setting = alarmSetting();
    if (!setting)
        return;

    const bool hrHigh = (hr > setting->hrHigh || hr == kHrCodeHigh) && !hasProblem(AlarmType::hrHigh);
    bool hrLowViolated = false;
    if (hr >= 0)
        hrLowViolated = hr < setting->hrLow;
    else if (hr == kHrCodeLow)
        hrLowViolated = true;
    else if (hr == kHrCodeLowBelow40)
        hrLowViolated = setting->hrLow > kHrCodeLowBelow40Limit;
    const bool hrLow = hrLowViolated && !hasProblem(AlarmType::hrLow);

    std::vector<AlarmType> newTypes;
    if (hrHigh)
        newTypes.push_back(AlarmType::hrHigh);
    else if (hrLow)
        newTypes.push_back(AlarmType::hrLow);
    if (rr > setting->rrHigh && !hasProblem(AlarmType::rrHigh))
        newTypes.push_back(AlarmType::rrHigh);
    else if (rr < setting->rrLow && !hasProblem(AlarmType::rrLow))
        newTypes.push_back(AlarmType::rrLow);

    if (newTypes.empty())
        return;
    if (auto* p = PerfProbe::sink())
        p->alarmRaised(m_unitId);

    if (canGenerateAlarm) {
        std::vector<Alarm> alarms;
        alarms.reserve(newTypes.size());
        for (AlarmType type : newTypes)
            alarms.push_back(generateAlarm(type));
        addAlarms(alarms);
    } else {
        // Without alarm records a condition only marks the unit, and only while its log holds alarms.
        if (m_alarmLogs.empty())
            return;
        for (AlarmType type : newTypes)
            addProblem(type);
        publishProblems();
        m_services.ringer->startRingAlarm(m_unitId);
    }
    AlarmActivity raised = activityNow(AlarmActivity::Kind::raised);
    raised.types = std::move(newTypes);
    raised.hr = hr;
    raised.rr = rr;
    raised.limits = *setting;
    m_alarmActivityStream.add(std::move(raised));
}

void MonitorUnit::checkRecovered(int hr, int rr)
{
    if (m_problems.empty())
        return;
    const auto setting = alarmSetting();
    if (!setting)
        return;
    const auto before = m_problems.size();
    std::erase_if(m_problems, [&](AlarmType t) {
        switch (t) {
            case AlarmType::hrLow:
                return hr >= setting->hrLow;
            case AlarmType::hrHigh:
                return hr <= setting->hrHigh;
            case AlarmType::rrLow:
                return rr >= setting->rrLow;
            case AlarmType::rrHigh:
                return rr <= setting->rrHigh;
            case AlarmType::ecgBatteryLow:
                return false;
        }
        return false;
    });
    if (m_problems.size() == before)
        return;
    publishProblems();
    if (m_problems.empty())
        m_services.ringer->stopRingAlarm(m_unitId);
}

Alarm MonitorUnit::generateAlarm(AlarmType type) const
{
    return Alarm{std::nullopt, m_patientId, type, DateTime::now()};
}

// ---- alarms ----

void MonitorUnit::addAlarms(const std::vector<Alarm>& alarms)
{
    if (!canRingAlarm())
        return;
    for (const Alarm& alarm : alarms) {
        m_alarmLogs.push_back(alarm);
        addProblem(alarm.alarmType);
    }
    m_alarmLogsStream.add(m_alarmLogs);
    publishProblems();
    m_services.ringer->startRingAlarm(m_unitId);
}

void MonitorUnit::clearAlarms()
{
    if (!m_clearingItself && (!m_alarmLogs.empty() || !m_problems.empty()))
        m_alarmActivityStream.add(activityNow(AlarmActivity::Kind::logCleared));
    m_alarmLogs.clear();
    m_alarmLogsStream.add(m_alarmLogs);
    m_problems.clear();
    publishProblems();
    m_services.ringer->stopRingAlarm(m_unitId);
}

void MonitorUnit::clearOwnAlarms()
{
    m_clearingItself = true;
    clearAlarms();
    m_clearingItself = false;
}

void MonitorUnit::publishProblems()
{
    m_problemsStream.add(m_problems);
}

void MonitorUnit::addProblem(AlarmType type)
{
    if (!hasProblem(type))
        m_problems.push_back(type);
}

bool MonitorUnit::hasProblem(AlarmType type) const
{
    return std::find(m_problems.begin(), m_problems.end(), type) != m_problems.end();
}

// ---- snooze ----

Future<void> MonitorUnit::startSnooze()
{
    clearOwnAlarms();
    Preferences* preferences = m_services.preferences;
    if (!preferences)
        throw PulsaException(Error::notFound("no preferences store"));
    auto opened = preferences->open().boundTo(m_lifetime);
    co_await opened;
    if (isOnSnooze())
        co_return;  // a running snooze keeps its end
    const int minutes =
        std::max(0, preferences->getInt(preference_keys::kSnoozeMinutes).value_or(kDefaultSnoozeMinutes));
    m_isOnSnoozeStream.add(true);
    m_snoozeTimer.start(std::chrono::minutes(minutes), [this] { endSnooze(true); });
    AlarmActivity started = activityNow(AlarmActivity::Kind::snoozeStarted);
    started.snoozeMinutes = minutes;
    m_alarmActivityStream.add(std::move(started));
}

void MonitorUnit::stopSnooze()
{
    endSnooze(true);
}

void MonitorUnit::endSnooze(bool checkAtOnce)
{
    const bool wasSnoozed = isOnSnooze();
    m_snoozeTimer.cancel();
    m_isOnSnoozeStream.add(false);
    if (wasSnoozed)
        m_alarmActivityStream.add(activityNow(AlarmActivity::Kind::snoozeEnded));
    // The snooze cleared the unit's conditions; whatever still holds in the latest updates is
    // raised anew now rather than up to a whole batch later.
    if (checkAtOnce && wasSnoozed && m_checking && !m_disposed &&
        m_recentHr.size() == static_cast<std::size_t>(kAlarmBatchSize)) {
        const std::vector<int> hrs = m_recentHr;
        const std::vector<int> rrs = m_recentRr;
        checkBatch(hrs, rrs, m_canGenerateAlarm);
    }
}

}  // namespace pulsa
