/*
 * Holds the simulated patients and turns each change to them into state first, then messages to
 * the open calls. m_patients keeps an entry after discharge, while m_admitted lists the current
 * patients; admit() and discharge() keep that list and the patient's admitted flag in step. The
 * constructor fills the ward through the same admit() path, without announcing it. Only the
 * constructor locks the mutex here, so callers that read or change patients must already hold it.
 */
#include "ward_state.h"

#include "sim_messages.h"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace pulsa::sim {

namespace {

constexpr std::array kDogNames{"Bori",  "Max",  "Coco",  "Dubu",  "Bella", "Choco",   "Luna",  "Rocky",
                               "Daisy", "Toto", "Mango", "Buddy", "Sori",  "Charlie", "Happy", "Duke"};
constexpr std::array kCatNames{"Nabi",   "Mimi",  "Leo",    "Nala", "Simba",  "Milo", "Momo",
                               "Chichi", "Kitty", "Oliver", "Cleo", "Tigger", "Yuki", "Luna"};

template <typename T, size_t N>
const T& pick(SimRandom& random, const std::array<T, N>& choices)
{
    // The upper bound is N - 1 because range() includes it. The result refers into `choices`, so
    // with a temporary array it must be copied within the same expression, as admit() does.
    return choices[static_cast<size_t>(random.range(0, static_cast<int>(N) - 1))];
}

}  // namespace

WardState::WardState(const SimulatorConfig& config, const SimClock& clock)
    : m_config(config), m_clock(clock), m_random(SimRandom::mix(m_config.seed, 0)), m_calls(clock, m_config.log),
      m_recordingSupported(m_config.recordingSupported), m_listNeverEnds(m_config.patientListNeverEnds)
{
    const auto now = m_clock.wallNow();
    m_seededAt = now;
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < m_config.patients; ++i) {
        SimPatient p;
        p.species = m_random.chance(0.6) ? SimSpecies::Canine : SimSpecies::Feline;
        // Admitted between six hours and four days ago.
        p.admittedAt = floorToMinute(now) - std::chrono::minutes(m_random.range(6 * 60, 4 * 24 * 60));
        // The entry must exist, since admit() has just stored it under the id it returns.
        PatientState& s = *m_patients[admit(std::move(p), false)];
        s.seedHistory(now, m_config.historyHours);
        seedRecordings(s, now);
    }
}

// Finished recordings spread over the last hours, 12 s to a minute long.
void WardState::seedRecordings(PatientState& s, WallTime now)
{
    for (int k = 0; k < m_config.seededRecordings; ++k) {
        Recording r;
        r.key = m_nextRecordKey++;
        // Each recording starts 53 minutes before the previous one, with odd seconds: at 12:00 the
        // first three start at 11:20:11, 10:27:18 and 09:34:25.
        r.start = floorToMinute(now) - std::chrono::minutes(40 + 53 * k) + std::chrono::seconds(7 * k + 11);
        r.name = s.info.name + " " + formatLocal(r.start).substr(0, 16);
        const int seconds = std::array{12, 30, 60}[k % 3];
        const int hr = static_cast<int>(std::lround(s.hrBase));
        // Each recording has its own generator, seeded from its key, so making its samples draws
        // nothing from m_random and leaves the later patients unchanged.
        EcgGenerator g(SimRandom::mix(m_config.seed, 1000 + static_cast<uint64_t>(r.key)));
        g.generate(seconds * EcgGenerator::kSampleRate, hr, static_cast<int>(std::lround(s.rrBase)), r.samples);
        r.averageHr = hr;
        s.recordings.push_back(std::move(r));
    }
}

void WardState::log(const std::string& line) const
{
    // Calling an empty std::function would throw.
    if (m_config.log)
        m_config.log(line);
}

PatientState* WardState::find(const std::string& id)
{
    // Finds discharged patients too; admitted() filters them out.
    auto it = m_patients.find(id);
    return it == m_patients.end() ? nullptr : it->second.get();
}

PatientState* WardState::admitted(const std::string& id)
{
    PatientState* s = find(id);
    return s && s->admitted ? s : nullptr;
}

std::string WardState::admit(SimPatient patient, bool announce)
{
    if (patient.id.empty()) {
        // Taken numbers are skipped, including those of discharged patients, so a new patient
        // never inherits an old history. The padding is a minimum: 7 gives P007, 1000 gives P1000.
        do {
            char id[16];
            std::snprintf(id, sizeof id, "P%03d", m_nextPatientNumber++);
            patient.id = id;
        } while (m_patients.count(patient.id));
    }
    // Thrown before the ward's patients change; a discharged id passes and is admitted again
    // below.
    if (admitted(patient.id))
        throw std::invalid_argument("patient " + patient.id + " is admitted already");
    if (patient.name.empty())
        patient.name = patient.species == SimSpecies::Feline ? pick(m_random, kCatNames) : pick(m_random, kDogNames);
    if (!patient.admittedAt)
        patient.admittedAt = m_clock.wallNow();
    if (!patient.alarm) {
        AlarmLimits a = defaultLimits(patient.species);
        // Varies some of the species' limits; repeated values in a list make that choice likelier,
        // such as 120 over 140 for a cat's hrLow. Limits not set here keep their defaults.
        if (patient.species == SimSpecies::Feline) {
            a.hrLow = pick(m_random, std::array{120, 120, 140});
            a.hrHigh = pick(m_random, std::array{200, 220, 220, 240});
            a.rrLow = pick(m_random, std::array{16, 16, 20});
        } else {
            a.hrLow = pick(m_random, std::array{60, 60, 70});
            a.hrHigh = pick(m_random, std::array{140, 160, 160, 180});
            a.rrHigh = pick(m_random, std::array{30, 40, 40});
        }
        a.onOff = m_random.chance(0.85);
        patient.alarm = a;
    }

    auto it = m_patients.find(patient.id);
    if (it == m_patients.end()) {
        const uint64_t seed = SimRandom::mix(m_config.seed, std::hash<std::string>{}(patient.id));
        it = m_patients.emplace(patient.id, std::make_unique<PatientState>(patient, seed)).first;
    } else {
        it->second->info = patient;  // admitted again: keeps its history and recordings
        // Rates held during the earlier stay must not carry over into this one.
        it->second->hrHold.reset();
        it->second->rrHold.reset();
    }
    PatientState& s = *it->second;
    s.seedRhythm();
    s.admitted = true;
    m_admitted.push_back(patient.id);
    if (announce) {
        m_calls.sendEvent(eventMessage(s, pulsagrpc::PatientEvent::ADMIT));
        log("admit " + patient.id + " " + patient.name);
    }
    return patient.id;
}

bool WardState::update(const std::string& id, const std::function<void(SimPatient&)>& change)
{
    PatientState* s = admitted(id);
    if (!s)
        return false;
    // The callback edits a copy, so if it throws, the patient stays as it was and no event is
    // sent.
    SimPatient changed = s->info;
    change(changed);
    changed.id = id;  // the identifier is the key; it cannot change
    if (!changed.admittedAt)
        changed.admittedAt = s->info.admittedAt;
    if (!changed.alarm)
        changed.alarm = s->info.alarm;
    s->info = std::move(changed);
    m_calls.sendEvent(eventMessage(*s, pulsagrpc::PatientEvent::UPDATE));
    log("update " + id);
    return true;
}

bool WardState::discharge(const std::string& id)
{
    PatientState* s = admitted(id);
    if (!s)
        return false;
    // Stopping comes before finishLive(), so that the final recording state is sent while the
    // patient's live calls are still open.
    stopRecording(*s);
    s->admitted = false;
    std::erase(m_admitted, id);
    m_calls.sendEvent(eventMessage(*s, pulsagrpc::PatientEvent::DISCHARGE));
    m_calls.finishLive(id, grpc::Status::OK);
    log("discharge " + id);
    return true;
}

bool WardState::setRates(const std::string& id, std::optional<int> hr, std::optional<int> rr)
{
    PatientState* s = admitted(id);
    if (!s)
        return false;
    // Both holds are replaced on every call: passing hr 90 and no rr holds hr at 90 and releases
    // an rr held before.
    s->hrHold = hr;
    s->rrHold = rr;
    log("rates " + id + " hr=" + (hr ? std::to_string(*hr) : "own") + " rr=" + (rr ? std::to_string(*rr) : "own"));
    return true;
}

void WardState::startRecording(PatientState& s)
{
    // At most one recording per patient is active, so a repeated start changes nothing and sends
    // nothing.
    if (s.activeRecording())
        return;
    Recording r;
    r.key = m_nextRecordKey++;
    r.start = m_clock.wallNow();
    r.name = s.info.name + " " + formatLocal(r.start).substr(0, 16);
    r.active = true;
    // Room for two minutes, 128 * 120 = 15360 samples; a longer recording still grows.
    r.samples.reserve(static_cast<size_t>(EcgGenerator::kSampleRate) * 120);
    s.recordings.push_back(std::move(r));
    m_calls.sendRecordingState(s.info.id, true);
    log("recording started " + s.info.id);
}

void WardState::stopRecording(PatientState& s)
{
    Recording* r = s.activeRecording();
    if (!r)
        return;
    r->active = false;
    // Integer division drops the fraction, so a sum of 361 over 4 gives 90; a recording stopped
    // before any rate was counted gets 0 instead of dividing by zero.
    r->averageHr = r->hrCount > 0 ? static_cast<int>(r->hrSum / r->hrCount) : 0;
    m_calls.sendRecordingState(s.info.id, false);
    log("recording stopped " + s.info.id);
}

void WardState::setRecordingSupported(bool supported)
{
    // Withdrawing support ends the recording-state calls already open but doesn't stop an active
    // recording; restoring it only sets the flag.
    m_recordingSupported = supported;
    if (!supported)
        m_calls.finishRecordingStates(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "ECG recording is not supported"));
}

}  // namespace pulsa::sim
