#include "journal_recorder.h"

#include "journal_events.h"

#include <algorithm>

namespace pulsa {

namespace ev = journal_events;

namespace {

bool isLive(ConnectStatus status)
{
    return status == ConnectStatus::connected || status == ConnectStatus::ready;
}

const char* lossReason(ConnectStatus status)
{
    switch (status) {
        case ConnectStatus::error:
            return "error";
        case ConnectStatus::disconnected:
            return "disconnected";
        default:
            return "notFound";
    }
}

// The details the journal keeps of a patient: a change of any of them is an update.
bool sameDetails(const Patient& a, const Patient& b)
{
    return a.patientName == b.patientName && a.species == b.species && a.alarmSetting == b.alarmSetting;
}

}  // namespace

struct JournalRecorder::Followed {
    JournalPatientKey key;
    std::string serverName;
    std::weak_ptr<MonitorUnit> unit;
    std::optional<Patient> patient;
    ProblemSet problems;
    // Rates were recorded since the unit last showed none.
    bool ratesShown = false;
    // Whether the patient's streams were live at the last status seen, and whether a loss of them
    // was recorded since they were last live.
    bool live = false;
    bool lossRecorded = false;
    std::optional<bool> recording;
    SubscriptionGroup subscriptions;
};

JournalRecorder::JournalRecorder(Journal& journal) : m_journal(journal) {}

JournalRecorder::~JournalRecorder() = default;

void JournalRecorder::follow(const std::shared_ptr<MonitorUnit>& unit, const JournalPatientKey& key,
                             std::string serverName, ReplayStream<bool>* recording)
{
    m_ended.clear();
    if (!unit || unit->isDisposed())
        return;
    if (auto it = m_followed.find(key); it != m_followed.end()) {
        if (it->second->unit.lock() == unit)
            return;
        m_ended.push_back(std::move(it->second));
        m_followed.erase(it);
    }
    auto owned = std::make_unique<Followed>();
    Followed& f = *owned;
    f.key = key;
    f.serverName = std::move(serverName);
    f.unit = unit;
    f.patient = unit->patient();
    f.problems = unit->problems();
    f.live = unit->ecgConnectStatus() && isLive(*unit->ecgConnectStatus());
    m_followed.emplace(key, std::move(owned));
    if (f.patient)
        m_journal.patient(key, f.patient->patientName, f.patient->species, f.serverName);

    // Each subscription calls back only while this following lasts: ending it cancels them all.
    Followed* p = &f;
    const int rate = MonitorUnit::kEcgSamplesPerSecond;
    f.subscriptions.add(unit->ecgStream().listen([this, p, rate](const std::vector<int>& samples) {
        m_journal.ecgBlock(p->key, JournalInstant::now(), rate, samples);
    }));
    f.subscriptions.add(unit->ecgSampleDataStream().listen([this, p](const EcgSampleData& update) {
        m_journal.rates(p->key, DateTime::now(), update.hr, update.rr);
        p->ratesShown = update.hr.has_value() || update.rr.has_value();
    }));
    // The rates go blank when updates stop or the streams are lost (published as an absent HR).
    f.subscriptions.add(unit->hrStream().listen([this, p](const std::optional<int>& hr) {
        if (hr || !p->ratesShown)
            return;
        p->ratesShown = false;
        m_journal.rates(p->key, DateTime::now(), std::nullopt, std::nullopt);
    }));
    f.subscriptions.add(
        unit->alarmActivityStream().listen([this, p](const AlarmActivity& a) { onAlarmActivity(*p, a); }));
    f.subscriptions.add(unit->problemsStream().listen([this, p](const ProblemSet& set) { onProblems(*p, set); }));
    f.subscriptions.add(unit->ecgConnectStatusStream().listen([this, p](ConnectStatus s) { onStatus(*p, s); }));
    // The patient's details; the stream's end is the unit's disposal, which happens at discharge.
    f.subscriptions.add(unit->patientStream().listen([this, p](const Patient& patient) { onPatient(*p, patient); },
                                                     [this, p] { onDisposed(p->key, p); }));
    if (recording)
        f.subscriptions.add(recording->listen([this, p](bool on) { onRecording(*p, on); }));
}

void JournalRecorder::onAlarmActivity(Followed& f, const AlarmActivity& a)
{
    switch (a.kind) {
        case AlarmActivity::Kind::raised:
            m_journal.event(f.key, a.time, ev::kAlarmRaised, ev::alarmRaised(a.types, a.hr, a.rr, a.limits));
            break;
        case AlarmActivity::Kind::logCleared:
            m_journal.event(f.key, a.time, ev::kAlarmLogCleared);
            break;
        case AlarmActivity::Kind::snoozeStarted:
            m_journal.event(f.key, a.time, ev::kSnoozeStarted, ev::snoozeStarted(a.snoozeMinutes));
            break;
        case AlarmActivity::Kind::snoozeEnded:
            m_journal.event(f.key, a.time, ev::kSnoozeEnded);
            break;
    }
}

void JournalRecorder::onProblems(Followed& f, const ProblemSet& problems)
{
    std::vector<AlarmType> ended;
    for (AlarmType t : f.problems)
        if (std::find(problems.begin(), problems.end(), t) == problems.end())
            ended.push_back(t);
    f.problems = problems;
    if (!ended.empty())
        m_journal.event(f.key, DateTime::now(), ev::kAlarmCleared, ev::alarmCleared(ended));
}

void JournalRecorder::onStatus(Followed& f, ConnectStatus status)
{
    if (isLive(status) == f.live)
        return;
    f.live = isLive(status);
    if (!f.live) {
        f.lossRecorded = true;
        m_journal.event(f.key, DateTime::now(), ev::kStreamLost, ev::streamChanged("ecg", lossReason(status)));
    } else if (f.lossRecorded) {
        f.lossRecorded = false;
        m_journal.event(f.key, DateTime::now(), ev::kStreamRegained, ev::streamChanged("ecg"));
    }
}

void JournalRecorder::onPatient(Followed& f, const Patient& patient)
{
    const bool changed = f.patient && !sameDetails(*f.patient, patient);
    const bool first = !f.patient;
    f.patient = patient;
    if (changed || first)
        m_journal.patient(f.key, patient.patientName, patient.species, f.serverName);
    if (changed)
        m_journal.event(f.key, DateTime::now(), ev::kPatientUpdated, ev::patientChanged(patient));
}

void JournalRecorder::onRecording(Followed& f, bool recording)
{
    // The state the server reports when the stream opens counts too: a recording running then
    // started before the station knew of it.
    const bool wasRecording = f.recording.value_or(false);
    f.recording = recording;
    if (recording && !wasRecording)
        m_journal.event(f.key, DateTime::now(), ev::kRecordingStarted);
    else if (!recording && wasRecording)
        m_journal.event(f.key, DateTime::now(), ev::kRecordingStopped);
}

void JournalRecorder::onDisposed(const JournalPatientKey& key, const Followed* f)
{
    auto it = m_followed.find(key);
    if (it == m_followed.end() || it->second.get() != f)
        return;
    m_journal.event(key, DateTime::now(), ev::kPatientDischarged);
    m_ended.push_back(std::move(it->second));
    m_followed.erase(it);
}

void JournalRecorder::patientAdmitted(const JournalPatientKey& key, const Patient& patient)
{
    m_journal.event(key, DateTime::now(), ev::kPatientAdmitted, ev::patientChanged(patient));
}

void JournalRecorder::serverLost(const std::string& serverKey, const std::string& serverName)
{
    serverEvent(serverKey, serverName, ev::kServerLost);
}

void JournalRecorder::serverRegained(const std::string& serverKey, const std::string& serverName)
{
    serverEvent(serverKey, serverName, ev::kServerRegained);
}

void JournalRecorder::serverEvent(const std::string& serverKey, const std::string& serverName, const char* kind)
{
    const JournalPatientKey server{serverKey, {}};
    m_journal.patient(server, {}, std::nullopt, serverName);
    m_journal.event(server, DateTime::now(), kind);
}

}  // namespace pulsa
