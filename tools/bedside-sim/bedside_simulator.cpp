#include "bedside_simulator.h"

#include "ecg_generator.h"
#include "sim_random.h"
#include "stream_reactor.h"

#include "pulsa.grpc.pb.h"
#include "pulsa.pb.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pulsa::sim {

using SystemClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kSampleRate = EcgGenerator::kSampleRate;

constexpr std::array kDogNames{"Bori",  "Max",  "Coco",  "Dubu",  "Bella", "Choco",   "Luna",  "Rocky",
                               "Daisy", "Toto", "Mango", "Buddy", "Sori",  "Charlie", "Happy", "Duke"};
constexpr std::array kCatNames{"Nabi",   "Mimi",  "Leo",    "Nala", "Simba",  "Milo", "Momo",
                               "Chichi", "Kitty", "Oliver", "Cleo", "Tigger", "Yuki", "Luna"};

std::string formatLocalTime(SystemClock::time_point time, const char* pattern)
{
    const std::time_t t = SystemClock::to_time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, pattern, &tm);
    return text;
}

std::string formatLocal(SystemClock::time_point time)
{
    return formatLocalTime(time, "%Y-%m-%d %H:%M:%S");
}

// Day first with dots: readable to a person, not a date-time form a client accepts.
std::string formatBad(SystemClock::time_point time)
{
    return formatLocalTime(time, "%d.%m.%Y %H:%M");
}

SystemClock::time_point floorToMinute(SystemClock::time_point time)
{
    return std::chrono::floor<std::chrono::minutes>(time);
}

struct VitalRecord {
    SystemClock::time_point time;
    int hr = 0;
    int rr = 0;
    double temperature = 0.0;
};

struct Recording {
    int key = 0;
    std::string name;
    SystemClock::time_point start;
    std::vector<int32_t> samples;
    bool active = false;
    int64_t hrSum = 0;
    int hrCount = 0;
    int averageHr = 0;
};

struct PatientState {
    SimPatient info;  // admittedAt and alarm always set
    bool admitted = false;
    SimRandom random;
    EcgGenerator ecg;
    double hrBase = 0, rrBase = 0, tempBase = 0;
    double hr = 0, rr = 0, temp = 0;  // the patient's own slowly drifting rhythm
    std::optional<int> hrHold, rrHold;
    std::vector<VitalRecord> vitals;  // oldest first
    std::vector<Recording> recordings;
    int64_t minuteHrSum = 0, minuteRrSum = 0;
    int minuteHrCount = 0, minuteRrCount = 0;

    PatientState(SimPatient p, uint64_t seed) : info(std::move(p)), random(seed), ecg(SimRandom::mix(seed, 1)) {}

    int reportedHr() const { return hrHold.value_or(static_cast<int>(std::lround(hr))); }
    int reportedRr() const { return rrHold.value_or(static_cast<int>(std::lround(rr))); }
    Recording* activeRecording()
    {
        for (auto& r : recordings)
            if (r.active)
                return &r;
        return nullptr;
    }
    std::string dateText(SystemClock::time_point t) const { return info.badDates ? formatBad(t) : formatLocal(t); }
};

// Draws the patient's own resting rates inside its limits and starts its drift there.
void seedRhythm(PatientState& s)
{
    const AlarmLimits& a = *s.info.alarm;
    s.hrBase = a.hrLow + (a.hrHigh - a.hrLow) * (0.3 + 0.3 * s.random.uniform());
    s.rrBase = a.rrLow + (a.rrHigh - a.rrLow) * (0.25 + 0.25 * s.random.uniform());
    s.tempBase = s.info.species == SimSpecies::Feline ? 38.6 : 38.5;
    s.tempBase += 0.4 * (s.random.uniform() - 0.5);
    s.hr = s.hrBase;
    s.rr = s.rrBase;
    s.temp = s.tempBase;
}

// One second of the patient's own rhythm: a mean-reverting walk kept inside the alarm limits, so only
// scenarios bring a rate out of range.
void driftRhythm(PatientState& s)
{
    const AlarmLimits& a = *s.info.alarm;
    s.hr += 0.08 * (s.hrBase - s.hr) + 1.2 * s.random.gauss();
    s.rr += 0.10 * (s.rrBase - s.rr) + 0.5 * s.random.gauss();
    s.temp += 0.05 * (s.tempBase - s.temp) + 0.01 * s.random.gauss();
    if (a.hrHigh - a.hrLow > 8)
        s.hr = std::clamp(s.hr, a.hrLow + 4.0, a.hrHigh - 4.0);
    if (a.rrHigh - a.rrLow > 4)
        s.rr = std::clamp(s.rr, a.rrLow + 2.0, a.rrHigh - 2.0);
    s.hr = std::max(s.hr, 20.0);
    s.rr = std::max(s.rr, 4.0);
}

void seedHistory(PatientState& s, SystemClock::time_point now, int hours)
{
    const auto first = floorToMinute(now) - std::chrono::hours(hours);
    const int minutes = hours * 60;
    s.vitals.reserve(static_cast<size_t>(minutes) + 600);
    for (int k = 0; k < minutes; ++k) {
        const auto t = first + std::chrono::minutes(k);
        if (s.info.admittedAt && t < *s.info.admittedAt)
            continue;
        driftRhythm(s);
        s.vitals.push_back({t, static_cast<int>(std::lround(s.hr)), static_cast<int>(std::lround(s.rr)),
                            std::round(s.temp * 10.0) / 10.0});
    }
    s.hr = s.hrBase;
    s.rr = s.rrBase;
}

pulsagrpc::Patient toMessage(const PatientState& s)
{
    pulsagrpc::Patient p;
    p.set_patientid(s.info.id);
    p.set_patientname(s.info.name);
    p.set_admissiondate(s.dateText(*s.info.admittedAt));
    p.set_species(s.info.species == SimSpecies::Feline ? pulsagrpc::Patient::FELINE : pulsagrpc::Patient::CANINE);
    const AlarmLimits& a = *s.info.alarm;
    auto* m = p.mutable_alarmsetting();
    m->set_onoff(a.onOff);
    m->set_hrlow(a.hrLow);
    m->set_hrhigh(a.hrHigh);
    m->set_rrlow(a.rrLow);
    m->set_rrhigh(a.rrHigh);
    m->set_templow(a.tempLow);
    m->set_temphigh(a.tempHigh);
    return p;
}

pulsagrpc::EcgRecord toMessage(const PatientState& s, const Recording& r)
{
    pulsagrpc::EcgRecord m;
    m.set_patientid(s.info.id);
    m.set_recordname(r.name);
    m.set_startdate(s.dateText(r.start));
    m.set_isrecording(r.active);
    m.set_key(r.key);
    m.set_averagehr(r.active && r.hrCount > 0 ? static_cast<int>(r.hrSum / r.hrCount) : r.averageHr);
    m.set_samplerate(kSampleRate);
    return m;
}

std::string hostPort(const std::string& host, int port)
{
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

struct FaultRule {
    StreamFault fault;
    int left = 0;  // calls still to hit; 0: unlimited
};

struct TimedFault {
    SteadyClock::time_point when;
    std::weak_ptr<SimStream> stream;
    grpc::Status status;
};

struct TimedStep {
    SteadyClock::time_point when;
    ScenarioStep step;
    double repeatEvery = 0.0;
};

template <typename Ptr>
void pruneDone(std::vector<Ptr>& streams)
{
    std::erase_if(streams, [](const Ptr& s) { return s->isDone(); });
}

}  // namespace

class SimService;

class BedsideSimulator::Impl {
public:
    explicit Impl(SimulatorConfig config);

    void log(const std::string& line) const
    {
        if (m_config.log)
            m_config.log(line);
    }

    // Everything below with "Locked" expects m_mutex held.
    PatientState* findLocked(const std::string& id)
    {
        auto it = m_states.find(id);
        return it == m_states.end() ? nullptr : it->second.get();
    }
    PatientState* admittedLocked(const std::string& id)
    {
        PatientState* s = findLocked(id);
        return s && s->admitted ? s : nullptr;
    }
    std::string admitLocked(SimPatient patient, SystemClock::time_point now, bool announce);
    void broadcastEventLocked(const PatientState& s, pulsagrpc::PatientEvent::PatientEventType type);
    void broadcastRecordingStateLocked(const std::string& id, bool recording);
    void finishPatientStreamsLocked(const std::string& id, const grpc::Status& status);
    void countCallLocked(SimMethod method, const std::string& id) { ++m_calls[{method, id}]; }
    // Gives a newly opened call the first matching fault rule, if any.
    void applyRulesLocked(const std::shared_ptr<SimStream>& stream);
    void armLocked(const std::shared_ptr<SimStream>& stream, const StreamFault& fault);
    std::optional<grpc::Status> unaryFaultLocked(SimMethod method, const std::string& id);
    void registerLocked(std::shared_ptr<SimStream> stream)
    {
        applyRulesLocked(stream);
        m_streams.push_back(std::move(stream));
    }
    int startRecordingLocked(PatientState& s, SystemClock::time_point now);
    void stopRecordingLocked(PatientState& s);

    void tickerLoop();
    void tickLocked(SystemClock::time_point wallNow, SteadyClock::time_point now);

    SimulatorConfig m_config;
    BedsideSimulator* m_owner = nullptr;
    mutable std::mutex m_mutex;
    SimRandom m_random;
    std::map<std::string, std::unique_ptr<PatientState>> m_states;  // every patient ever admitted
    std::vector<std::string> m_admitted;                            // list order
    int m_nextPatientNumber = 1;
    int m_nextRecordKey = 1;
    bool m_recordingSupported = true;
    bool m_listNeverEnds = false;

    std::vector<std::shared_ptr<SimStream>> m_streams;  // every open call, oldest first
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::EcgSample>>> m_sampleStreams;
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::EcgParameter>>> m_parameterStreams;
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::EcgRecordingState>>> m_recordingStateStreams;
    std::vector<std::shared_ptr<SimStreamReactor<pulsagrpc::PatientEvent>>> m_eventStreams;
    std::vector<FaultRule> m_rules;
    std::vector<TimedFault> m_timedFaults;
    std::vector<TimedStep> m_timeline;
    std::map<std::pair<SimMethod, std::string>, int> m_calls;

    int64_t m_samplesGenerated = 0;
    SystemClock::time_point m_nextVitalsAt;
    bool m_running = false;
    bool m_stopping = false;
    int m_port = 0;
    std::condition_variable m_wake;
    std::thread m_ticker;
    std::unique_ptr<SimService> m_service;
    std::unique_ptr<grpc::Server> m_server;
};

BedsideSimulator::Impl::Impl(SimulatorConfig config)
    : m_config(std::move(config)), m_random(SimRandom::mix(m_config.seed, 0)),
      m_recordingSupported(m_config.recordingSupported), m_listNeverEnds(m_config.patientListNeverEnds)
{
    if (m_config.samplesPerChunk < 1)
        m_config.samplesPerChunk = 16;
    const auto now = SystemClock::now();
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < m_config.patients; ++i) {
        SimPatient p;
        p.species = m_random.chance(0.6) ? SimSpecies::Canine : SimSpecies::Feline;
        // Admitted between six hours and four days ago.
        p.admittedAt = floorToMinute(now) - std::chrono::minutes(m_random.range(6 * 60, 4 * 24 * 60));
        const std::string id = admitLocked(std::move(p), now, false);
        PatientState& s = *m_states[id];
        seedHistory(s, now, m_config.historyHours);
        // Finished recordings spread over the last hours, 12 s to a minute long.
        for (int k = 0; k < m_config.seededRecordings; ++k) {
            Recording r;
            r.key = m_nextRecordKey++;
            r.start = floorToMinute(now) - std::chrono::minutes(40 + 53 * k) + std::chrono::seconds(7 * k + 11);
            r.name = s.info.name + " " + formatLocal(r.start).substr(0, 16);
            const int seconds = std::array{12, 30, 60}[k % 3];
            const int hr = static_cast<int>(std::lround(s.hrBase));
            EcgGenerator g(SimRandom::mix(m_config.seed, 1000 + static_cast<uint64_t>(r.key)));
            g.generate(seconds * kSampleRate, hr, static_cast<int>(std::lround(s.rrBase)), r.samples);
            r.averageHr = hr;
            s.recordings.push_back(std::move(r));
        }
    }
    m_nextVitalsAt = floorToMinute(now) + std::chrono::minutes(1);
}

std::string BedsideSimulator::Impl::admitLocked(SimPatient patient, SystemClock::time_point now, bool announce)
{
    if (patient.id.empty()) {
        do {
            char id[16];
            std::snprintf(id, sizeof id, "P%03d", m_nextPatientNumber++);
            patient.id = id;
        } while (m_states.count(patient.id));
    }
    if (PatientState* existing = findLocked(patient.id); existing && existing->admitted)
        throw std::invalid_argument("patient " + patient.id + " is admitted already");
    if (patient.name.empty()) {
        if (patient.species == SimSpecies::Feline)
            patient.name = kCatNames[static_cast<size_t>(m_random.range(0, kCatNames.size() - 1))];
        else
            patient.name = kDogNames[static_cast<size_t>(m_random.range(0, kDogNames.size() - 1))];
    }
    if (!patient.admittedAt)
        patient.admittedAt = now;
    if (!patient.alarm) {
        AlarmLimits a = defaultLimits(patient.species);
        if (patient.species == SimSpecies::Feline) {
            a.hrLow = std::array{120, 120, 140}[static_cast<size_t>(m_random.range(0, 2))];
            a.hrHigh = std::array{200, 220, 220, 240}[static_cast<size_t>(m_random.range(0, 3))];
            a.rrLow = std::array{16, 16, 20}[static_cast<size_t>(m_random.range(0, 2))];
        } else {
            a.hrLow = std::array{60, 60, 70}[static_cast<size_t>(m_random.range(0, 2))];
            a.hrHigh = std::array{140, 160, 160, 180}[static_cast<size_t>(m_random.range(0, 3))];
            a.rrHigh = std::array{30, 40, 40}[static_cast<size_t>(m_random.range(0, 2))];
        }
        a.onOff = m_random.chance(0.85);
        patient.alarm = a;
    }

    auto it = m_states.find(patient.id);
    if (it == m_states.end()) {
        const uint64_t seed = SimRandom::mix(m_config.seed, std::hash<std::string>{}(patient.id));
        it = m_states.emplace(patient.id, std::make_unique<PatientState>(patient, seed)).first;
        seedRhythm(*it->second);
    } else {
        it->second->info = patient;  // admitted again: keeps its history and recordings
        it->second->hrHold.reset();
        it->second->rrHold.reset();
        seedRhythm(*it->second);
    }
    it->second->admitted = true;
    m_admitted.push_back(patient.id);
    if (announce) {
        broadcastEventLocked(*it->second, pulsagrpc::PatientEvent::ADMIT);
        log("admit " + patient.id + " " + patient.name);
    }
    return patient.id;
}

void BedsideSimulator::Impl::broadcastEventLocked(const PatientState& s, pulsagrpc::PatientEvent::PatientEventType type)
{
    pulsagrpc::PatientEvent event;
    *event.mutable_patient() = toMessage(s);
    event.set_eventtype(type);
    pruneDone(m_eventStreams);
    for (auto& stream : m_eventStreams)
        stream->push(event);
}

void BedsideSimulator::Impl::broadcastRecordingStateLocked(const std::string& id, bool recording)
{
    pulsagrpc::EcgRecordingState state;
    state.set_patientid(id);
    state.set_isrecording(recording);
    pruneDone(m_recordingStateStreams);
    for (auto& stream : m_recordingStateStreams)
        if (stream->patientId() == id)
            stream->push(state);
}

void BedsideSimulator::Impl::finishPatientStreamsLocked(const std::string& id, const grpc::Status& status)
{
    for (auto& stream : m_streams)
        if (stream->patientId() == id && (stream->method() == SimMethod::GetEcgParameterStream ||
                                          stream->method() == SimMethod::GetEcgSampleStream ||
                                          stream->method() == SimMethod::GetEcgRecordingStateStream))
            stream->finish(status, true);
}

void BedsideSimulator::Impl::applyRulesLocked(const std::shared_ptr<SimStream>& stream)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        const StreamFault& f = it->fault;
        if (f.method != stream->method() || (!f.patientId.empty() && f.patientId != stream->patientId()))
            continue;
        armLocked(stream, f);
        if (it->left > 0 && --it->left == 0)
            m_rules.erase(it);
        return;
    }
}

void BedsideSimulator::Impl::armLocked(const std::shared_ptr<SimStream>& stream, const StreamFault& fault)
{
    const grpc::Status status(fault.code, fault.code == grpc::StatusCode::OK ? std::string() : fault.message);
    if (fault.afterTime)
        m_timedFaults.push_back({SteadyClock::now() + *fault.afterTime, stream, status});
    if (fault.afterMessages)
        stream->armFault(status, *fault.afterMessages);
    else if (!fault.afterTime)
        stream->armFault(status, 0);
    log("fault " + std::string(methodName(fault.method)) + " " + stream->patientId() + " -> " +
        std::string(statusCodeName(fault.code)));
}

std::optional<grpc::Status> BedsideSimulator::Impl::unaryFaultLocked(SimMethod method, const std::string& id)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        const StreamFault& f = it->fault;
        if (f.method != method || (!f.patientId.empty() && f.patientId != id))
            continue;
        grpc::Status status(f.code, f.message);
        if (it->left > 0 && --it->left == 0)
            m_rules.erase(it);
        if (status.ok())
            return std::nullopt;
        return status;
    }
    return std::nullopt;
}

int BedsideSimulator::Impl::startRecordingLocked(PatientState& s, SystemClock::time_point now)
{
    if (Recording* active = s.activeRecording())
        return active->key;
    Recording r;
    r.key = m_nextRecordKey++;
    r.start = now;
    r.name = s.info.name + " " + formatLocal(now).substr(0, 16);
    r.active = true;
    r.samples.reserve(static_cast<size_t>(kSampleRate) * 120);
    s.recordings.push_back(std::move(r));
    broadcastRecordingStateLocked(s.info.id, true);
    log("recording started " + s.info.id);
    return s.recordings.back().key;
}

void BedsideSimulator::Impl::stopRecordingLocked(PatientState& s)
{
    Recording* r = s.activeRecording();
    if (!r)
        return;
    r->active = false;
    r->averageHr = r->hrCount > 0 ? static_cast<int>(r->hrSum / r->hrCount) : 0;
    broadcastRecordingStateLocked(s.info.id, false);
    log("recording stopped " + s.info.id);
}

// ---------------------------------------------------------------------------------------------------------
// The gRPC service: every handler runs on a gRPC thread, answers from the ward state under the one mutex
// and returns at once.

class SimService final : public pulsagrpc::PulsaGrpcService::CallbackService {
public:
    explicit SimService(BedsideSimulator::Impl& sim) : m_sim(sim) {}

    using CallbackServerContext = grpc::CallbackServerContext;

    grpc::ServerWriteReactor<pulsagrpc::Patient>* GetPatients(CallbackServerContext*,
                                                              const pulsagrpc::GetPatientsRequest*) override
    {
        auto r = SimStreamReactor<pulsagrpc::Patient>::create(SimMethod::GetPatients, {});
        std::lock_guard lock(m_sim.m_mutex);
        m_sim.countCallLocked(SimMethod::GetPatients, {});
        if (refuseWhenStopping(*r))
            return r.get();
        m_sim.registerLocked(r);
        for (const auto& id : m_sim.m_admitted)
            r->push(toMessage(*m_sim.m_states.at(id)));
        if (!m_sim.m_listNeverEnds)
            r->finish(grpc::Status::OK, true);
        return r.get();
    }

    grpc::ServerWriteReactor<pulsagrpc::EcgParameter>* GetEcgParameterStream(
        CallbackServerContext*, const pulsagrpc::GetEcgParameterStreamRequest* request) override
    {
        return openLive(SimMethod::GetEcgParameterStream, request->patientid(), m_sim.m_parameterStreams);
    }

    grpc::ServerWriteReactor<pulsagrpc::EcgSample>* GetEcgSampleStream(
        CallbackServerContext*, const pulsagrpc::GetEcgSampleStreamRequest* request) override
    {
        return openLive(SimMethod::GetEcgSampleStream, request->patientid(), m_sim.m_sampleStreams);
    }

    grpc::ServerWriteReactor<pulsagrpc::PatientEvent>* GetPatientEventStream(
        CallbackServerContext*, const pulsagrpc::GetPatientEventStreamRequest*) override
    {
        auto r = SimStreamReactor<pulsagrpc::PatientEvent>::create(SimMethod::GetPatientEventStream, {});
        std::lock_guard lock(m_sim.m_mutex);
        m_sim.countCallLocked(SimMethod::GetPatientEventStream, {});
        if (refuseWhenStopping(*r))
            return r.get();
        m_sim.registerLocked(r);
        m_sim.m_eventStreams.push_back(r);
        return r.get();
    }

    grpc::ServerWriteReactor<pulsagrpc::VitalSigns>* GetVitalSignsList(
        CallbackServerContext*, const pulsagrpc::GetVitalSignsListRequest* request) override
    {
        const std::string& id = request->patientid();
        auto r = SimStreamReactor<pulsagrpc::VitalSigns>::create(SimMethod::GetVitalSignsList, id);
        std::lock_guard lock(m_sim.m_mutex);
        m_sim.countCallLocked(SimMethod::GetVitalSignsList, id);
        if (refuseWhenStopping(*r))
            return r.get();
        PatientState* s = m_sim.findLocked(id);
        if (!s) {
            r->finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no patient " + id), false);
            return r.get();
        }
        m_sim.registerLocked(r);
        for (auto it = s->vitals.rbegin(); it != s->vitals.rend(); ++it) {
            pulsagrpc::VitalSigns v;
            v.set_patientid(id);
            v.set_recordtime(s->dateText(it->time));
            v.set_hr(it->hr);
            v.set_rr(it->rr);
            v.set_temperature(it->temperature);
            r->push(v);
        }
        r->finish(grpc::Status::OK, true);
        return r.get();
    }

    grpc::ServerWriteReactor<pulsagrpc::EcgRecordingState>* GetEcgRecordingStateStream(
        CallbackServerContext*, const pulsagrpc::ByPatientIdRequest* request) override
    {
        const std::string& id = request->patientid();
        auto r = SimStreamReactor<pulsagrpc::EcgRecordingState>::create(SimMethod::GetEcgRecordingStateStream, id);
        std::lock_guard lock(m_sim.m_mutex);
        m_sim.countCallLocked(SimMethod::GetEcgRecordingStateStream, id);
        if (refuseWhenStopping(*r) || refuseWithoutRecording(*r))
            return r.get();
        PatientState* s = m_sim.admittedLocked(id);
        if (!s) {
            r->finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no admitted patient " + id), false);
            return r.get();
        }
        m_sim.registerLocked(r);
        m_sim.m_recordingStateStreams.push_back(r);
        pulsagrpc::EcgRecordingState state;
        state.set_patientid(id);
        state.set_isrecording(s->activeRecording() != nullptr);
        r->push(state);
        return r.get();
    }

    grpc::ServerWriteReactor<pulsagrpc::EcgRecord>* GetEcgRecordList(
        CallbackServerContext*, const pulsagrpc::ByPatientIdRequest* request) override
    {
        const std::string& id = request->patientid();
        auto r = SimStreamReactor<pulsagrpc::EcgRecord>::create(SimMethod::GetEcgRecordList, id);
        std::lock_guard lock(m_sim.m_mutex);
        m_sim.countCallLocked(SimMethod::GetEcgRecordList, id);
        if (refuseWhenStopping(*r) || refuseWithoutRecording(*r))
            return r.get();
        PatientState* s = m_sim.findLocked(id);
        if (!s) {
            r->finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no patient " + id), false);
            return r.get();
        }
        m_sim.registerLocked(r);
        std::vector<const Recording*> newestFirst;
        for (const auto& rec : s->recordings)
            newestFirst.push_back(&rec);
        std::stable_sort(newestFirst.begin(), newestFirst.end(),
                         [](const Recording* a, const Recording* b) { return a->start > b->start; });
        for (const Recording* rec : newestFirst)
            r->push(toMessage(*s, *rec));
        r->finish(grpc::Status::OK, true);
        return r.get();
    }

    grpc::ServerWriteReactor<pulsagrpc::EcgRecordSample>* GetEcgRecordSampleList(
        CallbackServerContext*, const pulsagrpc::GetEcgRecordSampleRequest* request) override
    {
        const std::string& id = request->patientid();
        const int key = request->ecgrecordkey();
        auto r = SimStreamReactor<pulsagrpc::EcgRecordSample>::create(SimMethod::GetEcgRecordSampleList, id);
        std::lock_guard lock(m_sim.m_mutex);
        m_sim.countCallLocked(SimMethod::GetEcgRecordSampleList, id);
        if (refuseWhenStopping(*r) || refuseWithoutRecording(*r))
            return r.get();
        // The owner is optional in the request; the key alone identifies a recording on this server.
        const PatientState* owner = nullptr;
        const Recording* rec = nullptr;
        for (const auto& [pid, state] : m_sim.m_states) {
            if (!id.empty() && pid != id)
                continue;
            for (const auto& candidate : state->recordings)
                if (candidate.key == key) {
                    owner = state.get();
                    rec = &candidate;
                }
        }
        if (!rec) {
            r->finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no ECG recording " + std::to_string(key)), false);
            return r.get();
        }
        m_sim.registerLocked(r);
        // One block per second; a last partial second is sent as a shorter block rather than dropped.
        const size_t total = rec->samples.size();
        for (size_t offset = 0, block = 0; offset < total; offset += kSampleRate, ++block) {
            pulsagrpc::EcgRecordSample m;
            m.set_key(static_cast<int>(block) + 1);
            m.set_ecgrecordkey(rec->key);
            m.set_recordtime(owner->dateText(rec->start + std::chrono::seconds(block)));
            const size_t end = std::min(total, offset + kSampleRate);
            m.mutable_ecg()->Add(rec->samples.begin() + static_cast<std::ptrdiff_t>(offset),
                                 rec->samples.begin() + static_cast<std::ptrdiff_t>(end));
            r->push(m);
        }
        r->finish(grpc::Status::OK, true);
        return r.get();
    }

    grpc::ServerUnaryReactor* StartEcgRecording(CallbackServerContext* context,
                                                const pulsagrpc::ByPatientIdRequest* request,
                                                pulsagrpc::EcgRecordingState* response) override
    {
        return recordingCall(context, SimMethod::StartEcgRecording, request->patientid(), response);
    }

    grpc::ServerUnaryReactor* StopEcgRecording(CallbackServerContext* context,
                                               const pulsagrpc::ByPatientIdRequest* request,
                                               pulsagrpc::EcgRecordingState* response) override
    {
        return recordingCall(context, SimMethod::StopEcgRecording, request->patientid(), response);
    }

private:
    template <typename Msg>
    bool refuseWhenStopping(SimStreamReactor<Msg>& r)
    {
        if (!m_sim.m_stopping)
            return false;
        r.finish(grpc::Status(grpc::StatusCode::UNAVAILABLE, "server shutting down"), false);
        return true;
    }

    template <typename Msg>
    bool refuseWithoutRecording(SimStreamReactor<Msg>& r)
    {
        if (m_sim.m_recordingSupported)
            return false;
        r.finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "ECG recording is not supported"), false);
        return true;
    }

    template <typename Msg>
    grpc::ServerWriteReactor<Msg>* openLive(SimMethod method, const std::string& id,
                                            std::vector<std::shared_ptr<SimStreamReactor<Msg>>>& list)
    {
        auto r = SimStreamReactor<Msg>::create(method, id);
        std::lock_guard lock(m_sim.m_mutex);
        m_sim.countCallLocked(method, id);
        if (refuseWhenStopping(*r))
            return r.get();
        if (!m_sim.admittedLocked(id)) {
            r->finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no admitted patient " + id), false);
            return r.get();
        }
        m_sim.registerLocked(r);
        list.push_back(r);
        return r.get();
    }

    grpc::ServerUnaryReactor* recordingCall(CallbackServerContext* context, SimMethod method, const std::string& id,
                                            pulsagrpc::EcgRecordingState* response)
    {
        grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
        grpc::Status status;
        {
            std::lock_guard lock(m_sim.m_mutex);
            m_sim.countCallLocked(method, id);
            PatientState* s = m_sim.admittedLocked(id);
            if (m_sim.m_stopping)
                status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "server shutting down");
            else if (!m_sim.m_recordingSupported)
                status = grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "ECG recording is not supported");
            else if (auto fault = m_sim.unaryFaultLocked(method, id))
                status = *fault;
            else if (!s)
                status = grpc::Status(grpc::StatusCode::NOT_FOUND, "no admitted patient " + id);
            else {
                if (method == SimMethod::StartEcgRecording)
                    m_sim.startRecordingLocked(*s, SystemClock::now());
                else
                    m_sim.stopRecordingLocked(*s);
                response->set_patientid(id);
                response->set_isrecording(s->activeRecording() != nullptr);
            }
        }
        reactor->Finish(status);
        return reactor;
    }

    BedsideSimulator::Impl& m_sim;
};

// ---------------------------------------------------------------------------------------------------------
// The ticker: paces the live data against the steady clock, runs due scenario steps and timed faults.

void BedsideSimulator::Impl::tickerLoop()
{
    const auto start = SteadyClock::now();
    int64_t tick = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Chunk n is due at n * samplesPerChunk / 128 s; computed from the start so no drift accumulates.
        const auto due = start + std::chrono::nanoseconds((tick + 1) * m_config.samplesPerChunk *
                                                          int64_t{1'000'000'000} / kSampleRate);
        if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
            break;
        ++tick;
        const auto now = SteadyClock::now();
        // After a long stall (a suspended machine) resume from now instead of bursting the backlog.
        if (now - due > std::chrono::seconds(2))
            tick = (now - start) /
                   std::chrono::nanoseconds(m_config.samplesPerChunk * int64_t{1'000'000'000} / kSampleRate);

        std::vector<TimedStep> dueSteps;
        for (auto it = m_timeline.begin(); it != m_timeline.end();) {
            if (it->when <= now) {
                dueSteps.push_back(std::move(*it));
                it = m_timeline.erase(it);
            } else {
                ++it;
            }
        }
        if (!dueSteps.empty()) {
            // Steps call the public API, which takes the mutex itself.
            lock.unlock();
            for (auto& step : dueSteps) {
                log("scenario: " + step.step.description);
                try {
                    step.step.action(*m_owner);
                } catch (const std::exception& e) {
                    log("scenario step failed: " + std::string(e.what()));
                }
            }
            lock.lock();
            for (auto& step : dueSteps)
                if (step.repeatEvery > 0) {
                    step.when += std::chrono::duration_cast<SteadyClock::duration>(
                        std::chrono::duration<double>(step.repeatEvery));
                    m_timeline.push_back(std::move(step));
                }
            if (m_stopping)
                break;
        }
        tickLocked(SystemClock::now(), now);
    }
}

void BedsideSimulator::Impl::tickLocked(SystemClock::time_point wallNow, SteadyClock::time_point now)
{
    const int n = m_config.samplesPerChunk;
    const bool newSecond = (m_samplesGenerated + n) / kSampleRate != m_samplesGenerated / kSampleRate;
    m_samplesGenerated += n;

    pruneDone(m_sampleStreams);
    pruneDone(m_parameterStreams);
    pruneDone(m_streams);

    std::map<std::string, pulsagrpc::EcgSample> chunks;
    std::map<std::string, pulsagrpc::EcgParameter> parameters;
    std::vector<int32_t> samples;
    for (const auto& id : m_admitted) {
        PatientState& s = *m_states.at(id);
        if (newSecond)
            driftRhythm(s);
        const int hr = s.reportedHr();
        const int rr = s.reportedRr();
        samples.clear();
        s.ecg.generate(n, hr, rr, samples);
        if (Recording* rec = s.activeRecording()) {
            rec->samples.insert(rec->samples.end(), samples.begin(), samples.end());
            if (newSecond && hr > 0) {
                rec->hrSum += hr;
                ++rec->hrCount;
            }
        }
        pulsagrpc::EcgSample& chunk = chunks[id];
        chunk.set_patientid(id);
        chunk.mutable_ecg()->Add(samples.begin(), samples.end());
        if (newSecond) {
            pulsagrpc::EcgParameter& p = parameters[id];
            p.set_patientid(id);
            p.set_hr(hr);
            p.set_rr(rr);
            if (hr > 0) {
                s.minuteHrSum += hr;
                ++s.minuteHrCount;
            }
            if (rr > 0) {
                s.minuteRrSum += rr;
                ++s.minuteRrCount;
            }
        }
    }
    for (auto& stream : m_sampleStreams)
        if (auto it = chunks.find(stream->patientId()); it != chunks.end())
            stream->push(it->second);
    if (newSecond)
        for (auto& stream : m_parameterStreams)
            if (auto it = parameters.find(stream->patientId()); it != parameters.end())
                stream->push(it->second);

    // One stored vital-signs record per minute: the minute's mean of valid rates.
    if (wallNow >= m_nextVitalsAt) {
        const auto stamp = floorToMinute(wallNow);
        for (const auto& id : m_admitted) {
            PatientState& s = *m_states.at(id);
            VitalRecord v;
            v.time = stamp;
            v.hr = s.minuteHrCount ? static_cast<int>(s.minuteHrSum / s.minuteHrCount) : s.reportedHr();
            v.rr = s.minuteRrCount ? static_cast<int>(s.minuteRrSum / s.minuteRrCount) : s.reportedRr();
            v.temperature = std::round(s.temp * 10.0) / 10.0;
            s.vitals.push_back(v);
            s.minuteHrSum = s.minuteRrSum = 0;
            s.minuteHrCount = s.minuteRrCount = 0;
        }
        m_nextVitalsAt = stamp + std::chrono::minutes(1);
    }

    for (auto it = m_timedFaults.begin(); it != m_timedFaults.end();) {
        if (it->when <= now) {
            if (auto stream = it->stream.lock())
                stream->finish(it->status, true);
            it = m_timedFaults.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

BedsideSimulator::BedsideSimulator(SimulatorConfig config) : m_impl(std::make_unique<Impl>(std::move(config)))
{
    m_impl->m_owner = this;
}

BedsideSimulator::~BedsideSimulator()
{
    stop();
}

void BedsideSimulator::start()
{
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.m_mutex);
        if (d.m_running)
            return;
        d.m_stopping = false;
    }
    d.m_service = std::make_unique<SimService>(d);
    grpc::ServerBuilder builder;
    int selected = 0;
    builder.AddListeningPort(hostPort(d.m_config.host, d.m_config.port), grpc::InsecureServerCredentials(), &selected);
    builder.RegisterService(d.m_service.get());
    // A port taken by another server must fail here instead of being shared with it.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // Clients ping every 10 s to notice a dead network, also while the server has nothing to send.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 5000);
    d.m_server = builder.BuildAndStart();
    if (!d.m_server || selected == 0) {
        d.m_server.reset();
        d.m_service.reset();
        throw std::runtime_error("cannot listen on " + hostPort(d.m_config.host, d.m_config.port));
    }
    {
        std::lock_guard lock(d.m_mutex);
        d.m_port = selected;
        d.m_running = true;
    }
    d.m_ticker = std::thread([&d] { d.tickerLoop(); });
}

void BedsideSimulator::stop()
{
    Impl& d = *m_impl;
    {
        std::lock_guard lock(d.m_mutex);
        if (!d.m_running)
            return;
        d.m_stopping = true;
    }
    d.m_wake.notify_all();
    if (d.m_ticker.joinable())
        d.m_ticker.join();
    {
        std::lock_guard lock(d.m_mutex);
        const grpc::Status status(grpc::StatusCode::UNAVAILABLE, "server shutting down");
        for (auto& stream : d.m_streams)
            stream->finish(status, false);
    }
    // Calls whose client stopped reading cannot take their last write; the deadline cancels them.
    d.m_server->Shutdown(SystemClock::now() + std::chrono::milliseconds(500));
    d.m_server->Wait();
    std::lock_guard lock(d.m_mutex);
    d.m_server.reset();
    d.m_service.reset();
    d.m_streams.clear();
    d.m_sampleStreams.clear();
    d.m_parameterStreams.clear();
    d.m_recordingStateStreams.clear();
    d.m_eventStreams.clear();
    d.m_timedFaults.clear();
    d.m_running = false;
}

bool BedsideSimulator::isRunning() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_running;
}

int BedsideSimulator::port() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_port;
}

std::string BedsideSimulator::address() const
{
    return hostPort(m_impl->m_config.host, port());
}

std::vector<SimPatient> BedsideSimulator::patients() const
{
    std::lock_guard lock(m_impl->m_mutex);
    std::vector<SimPatient> out;
    for (const auto& id : m_impl->m_admitted)
        out.push_back(m_impl->m_states.at(id)->info);
    return out;
}

std::optional<SimPatient> BedsideSimulator::patient(const std::string& id) const
{
    std::lock_guard lock(m_impl->m_mutex);
    if (const PatientState* s = m_impl->admittedLocked(id))
        return s->info;
    return std::nullopt;
}

std::string BedsideSimulator::admit(SimPatient patient)
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->admitLocked(std::move(patient), SystemClock::now(), true);
}

bool BedsideSimulator::update(const std::string& id, const std::function<void(SimPatient&)>& change)
{
    Impl& d = *m_impl;
    std::lock_guard lock(d.m_mutex);
    PatientState* s = d.admittedLocked(id);
    if (!s)
        return false;
    SimPatient changed = s->info;
    change(changed);
    changed.id = id;  // the identifier is the key; it cannot change
    if (!changed.admittedAt)
        changed.admittedAt = s->info.admittedAt;
    if (!changed.alarm)
        changed.alarm = s->info.alarm;
    s->info = std::move(changed);
    d.broadcastEventLocked(*s, pulsagrpc::PatientEvent::UPDATE);
    d.log("update " + id);
    return true;
}

bool BedsideSimulator::discharge(const std::string& id)
{
    Impl& d = *m_impl;
    std::lock_guard lock(d.m_mutex);
    PatientState* s = d.admittedLocked(id);
    if (!s)
        return false;
    d.stopRecordingLocked(*s);
    s->admitted = false;
    std::erase(d.m_admitted, id);
    d.broadcastEventLocked(*s, pulsagrpc::PatientEvent::DISCHARGE);
    d.finishPatientStreamsLocked(id, grpc::Status::OK);
    d.log("discharge " + id);
    return true;
}

bool BedsideSimulator::setRates(const std::string& id, std::optional<int> hr, std::optional<int> rr)
{
    std::lock_guard lock(m_impl->m_mutex);
    PatientState* s = m_impl->admittedLocked(id);
    if (!s)
        return false;
    s->hrHold = hr;
    s->rrHold = rr;
    m_impl->log("rates " + id + " hr=" + (hr ? std::to_string(*hr) : "own") +
                " rr=" + (rr ? std::to_string(*rr) : "own"));
    return true;
}

bool BedsideSimulator::clearRates(const std::string& id)
{
    return setRates(id, std::nullopt, std::nullopt);
}

void BedsideSimulator::failStreams(const StreamFault& fault)
{
    Impl& d = *m_impl;
    std::lock_guard lock(d.m_mutex);
    pruneDone(d.m_streams);
    int left = fault.calls;
    for (auto& stream : d.m_streams) {
        if (stream->method() != fault.method || (!fault.patientId.empty() && fault.patientId != stream->patientId()))
            continue;
        d.armLocked(stream, fault);
        if (left > 0 && --left == 0)
            return;
    }
    d.m_rules.push_back({fault, left});
}

void BedsideSimulator::clearFaults()
{
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_rules.clear();
}

void BedsideSimulator::setRecordingSupported(bool supported)
{
    Impl& d = *m_impl;
    std::lock_guard lock(d.m_mutex);
    d.m_recordingSupported = supported;
    if (!supported)
        for (auto& stream : d.m_recordingStateStreams)
            stream->finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "ECG recording is not supported"), true);
}

void BedsideSimulator::setPatientListNeverEnds(bool neverEnds)
{
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_listNeverEnds = neverEnds;
}

void BedsideSimulator::runScenario(const Scenario& scenario)
{
    Impl& d = *m_impl;
    if (scenario.recordingSupported)
        setRecordingSupported(*scenario.recordingSupported);
    if (scenario.patientListNeverEnds)
        setPatientListNeverEnds(*scenario.patientListNeverEnds);
    const auto now = SteadyClock::now();
    std::vector<ScenarioStep> immediate;
    {
        std::lock_guard lock(d.m_mutex);
        for (const auto& step : scenario.steps) {
            if (step.at <= 0)
                immediate.push_back(step);
            if (step.at > 0 || scenario.repeatEvery > 0) {
                const double first = step.at > 0 ? step.at : scenario.repeatEvery;
                d.m_timeline.push_back(
                    {now + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(first)),
                     step, scenario.repeatEvery});
            }
        }
        std::stable_sort(d.m_timeline.begin(), d.m_timeline.end(),
                         [](const TimedStep& a, const TimedStep& b) { return a.when < b.when; });
    }
    for (auto& step : immediate) {
        d.log("scenario: " + step.description);
        step.action(*this);
    }
}

int BedsideSimulator::callCount(SimMethod method, const std::string& patientId) const
{
    std::lock_guard lock(m_impl->m_mutex);
    int total = 0;
    for (const auto& [key, count] : m_impl->m_calls)
        if (key.first == method && (patientId.empty() || key.second == patientId))
            total += count;
    return total;
}

int BedsideSimulator::openCalls(SimMethod method, const std::string& patientId) const
{
    std::lock_guard lock(m_impl->m_mutex);
    int open = 0;
    for (const auto& stream : m_impl->m_streams)
        if (stream->method() == method && (patientId.empty() || stream->patientId() == patientId) && !stream->isDone())
            ++open;
    return open;
}

bool BedsideSimulator::isRecording(const std::string& id) const
{
    std::lock_guard lock(m_impl->m_mutex);
    PatientState* s = m_impl->findLocked(id);
    return s && s->activeRecording();
}

}  // namespace pulsa::sim
