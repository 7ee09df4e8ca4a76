#pragma once
// The ticker: on every tick of the clock (one ECG chunk, 16 samples at 128 per second by default) it runs
// the scenario steps that fell due, sends every admitted patient's chunk, once a second the parameters,
// once a minute stores a vital-signs record, and ends the calls whose time-limited fault is due.

#include "scenario.h"
#include "sim_clock.h"
#include "ward_state.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pulsa::sim {

class BedsideSimulator;

class SimTicker {
public:
    // Scenario steps act on `owner` through its public API.
    SimTicker(WardState& ward, SimClock& clock, BedsideSimulator& owner);
    ~SimTicker();

    // Ticks from now on. Call both without the ward's mutex; once stop() returns no tick runs.
    void start();
    void stop();

    // Queues the scenario's steps (with its repetitions) from now on and returns the steps due at once,
    // for the caller to run. Expects the ward's mutex held.
    std::vector<ScenarioStep> schedule(const Scenario& scenario);

private:
    struct TimedStep {
        SteadyTime when;
        ScenarioStep step;
        double repeatEvery = 0.0;
    };

    void tick();
    void runDueSteps(std::unique_lock<std::mutex>& lock, SteadyTime now);
    void sendLiveData();
    void storeVitals(WallTime wallNow);

    WardState& m_ward;
    SimClock& m_clock;
    BedsideSimulator& m_owner;
    std::unique_ptr<SimClock::Timer> m_timer;
    // Guarded by the ward's mutex:
    std::vector<TimedStep> m_timeline;  // in time order
    int64_t m_samplesGenerated = 0;
    WallTime m_nextVitalsAt;
    std::vector<int32_t> m_samples;  // scratch
};

}  // namespace pulsa::sim
