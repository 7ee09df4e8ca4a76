/*
 * Drives the ward from one periodic timer: each tick takes the ward's mutex, runs the scenario
 * steps that are due, then generates ECG chunks, stores vitals and expires timed faults. The
 * timeline is filled by schedule() and consumed by runDueSteps(), both under that mutex, which is
 * released while step actions run. Counted samples, not the clock, decide when a second is
 * complete.
 */
#include "sim_ticker.h"

#include <algorithm>
#include <map>

namespace pulsa::sim {

namespace {

SimClock::Duration seconds(double s)
{
    return std::chrono::duration_cast<SimClock::Duration>(std::chrono::duration<double>(s));
}

}  // namespace

SimTicker::SimTicker(WardState& ward, SimClock& clock, BedsideSimulator& owner)
    : m_ward(ward), m_clock(clock), m_owner(owner),
      // The first live record follows the last one seeded, even when a minute began in between.
      m_nextVitalsAt(floorToMinute(ward.seededAt()) + std::chrono::minutes(1))
{}

// Stops explicitly because members die in reverse order: the timeline and scratch buffer would
// otherwise go before the timer whose callback uses them.
SimTicker::~SimTicker()
{
    stop();
}

void SimTicker::start()
{
    if (m_timer)
        return;
    // A chunk every samplesPerChunk / 128 s.
    const SimClock::Duration period(m_ward.config().samplesPerChunk * int64_t{1'000'000'000} /
                                    EcgGenerator::kSampleRate);
    // For 16 samples the period is 16 * 1,000,000,000 / 128 = 125,000,000 ns, or 125 ms.
    m_timer = m_clock.every(period, [this] { tick(); });
}

void SimTicker::stop()
{
    m_timer.reset();
}

std::vector<ScenarioStep> SimTicker::schedule(const Scenario& scenario)
{
    const auto now = m_clock.now();
    std::vector<ScenarioStep> immediate;
    for (const auto& step : scenario.steps) {
        // With a repetition of 30 s, a step at 0 is returned now and also queued for 30 s; a step
        // at 5 is only queued, for 5 s, and runDueSteps() later adds 35 s.
        if (step.at <= 0)
            immediate.push_back(step);
        if (step.at > 0 || scenario.repeatEvery > 0) {
            const double first = step.at > 0 ? step.at : scenario.repeatEvery;
            m_timeline.push_back({now + seconds(first), step, scenario.repeatEvery});
        }
    }
    std::stable_sort(m_timeline.begin(), m_timeline.end(),
                     [](const TimedStep& a, const TimedStep& b) { return a.when < b.when; });
    return immediate;
}

void SimTicker::tick()
{
    std::unique_lock lock(m_ward.mutex());
    if (m_ward.isStopping())
        return;
    const auto now = m_clock.now();
    runDueSteps(lock, now);
    // Checked again because the mutex was free while steps ran, so the ward may have begun
    // stopping.
    if (m_ward.isStopping())
        return;
    sendLiveData();
    storeVitals(m_clock.wallNow());
    m_ward.calls().expireTimedFaults(now);
}

void SimTicker::runDueSteps(std::unique_lock<std::mutex>& lock, SteadyTime now)
{
    std::vector<TimedStep> due;
    // Due steps leave the timeline before the mutex is released, since schedule() may change it
    // meanwhile; they keep their time order.
    std::erase_if(m_timeline, [&](TimedStep& step) {
        if (step.when > now)
            return false;
        due.push_back(std::move(step));
        return true;
    });
    if (due.empty())
        return;
    // Steps act through the public API, which takes the mutex itself.
    lock.unlock();
    for (auto& step : due) {
        m_ward.log("scenario: " + step.step.description);
        try {
            step.step.action(m_owner);
        } catch (const std::exception& e) {
            m_ward.log("scenario step failed: " + std::string(e.what()));
        }
    }
    lock.lock();
    for (auto& step : due)
        if (step.repeatEvery > 0) {
            // Counts from the planned time, not from now, so delays don't add up; a step several
            // periods behind catches up one run per tick.
            step.when += seconds(step.repeatEvery);
            m_timeline.push_back(std::move(step));
        }
    std::stable_sort(m_timeline.begin(), m_timeline.end(),
                     [](const TimedStep& a, const TimedStep& b) { return a.when < b.when; });
}

void SimTicker::sendLiveData()
{
    const int n = m_ward.config().samplesPerChunk;
    // Integer division detects the end of a second: with chunks of 16, going from 112 to 128
    // samples changes 0 to 1.
    const bool newSecond =
        (m_samplesGenerated + n) / EcgGenerator::kSampleRate != m_samplesGenerated / EcgGenerator::kSampleRate;
    m_samplesGenerated += n;

    std::map<std::string, pulsagrpc::EcgSample> chunks;
    std::map<std::string, pulsagrpc::EcgParameter> parameters;
    for (const auto& id : m_ward.admittedIds()) {
        m_samples.clear();
        const ChunkRates rates = m_ward.find(id)->generateChunk(n, newSecond, m_samples);
        pulsagrpc::EcgSample& chunk = chunks[id];
        chunk.set_patientid(id);
        chunk.mutable_ecg()->Add(m_samples.begin(), m_samples.end());
        if (newSecond) {
            pulsagrpc::EcgParameter& p = parameters[id];
            p.set_patientid(id);
            p.set_hr(rates.hr);
            p.set_rr(rates.rr);
        }
    }
    m_ward.calls().sendSamples(chunks);
    if (newSecond)
        m_ward.calls().sendParameters(parameters);
}

// One stored vital-signs record per minute, stamped with the minute it was stored in.
void SimTicker::storeVitals(WallTime wallNow)
{
    if (wallNow < m_nextVitalsAt)
        return;
    // A jump past several minutes stores one record, not one per minute: due at 10:01 but reached
    // at 10:04:20, it is stamped 10:04 and the next is due at 10:05.
    const auto stamp = floorToMinute(wallNow);
    for (const auto& id : m_ward.admittedIds())
        m_ward.find(id)->storeMinute(stamp);
    m_nextVitalsAt = stamp + std::chrono::minutes(1);
}

}  // namespace pulsa::sim
