#pragma once
// Measurement hooks for load benchmarks. A process-wide pointer to a sink, null unless a benchmark
// installs one; call sites test it first:
//     if (auto* p = PerfProbe::sink()) p->ecgFrameDrawn(this, n);
// so the program itself pays one load and one untaken branch per site. Every hook runs on the UI
// thread; the sink reads its own clock.

#include <optional>

namespace pulsa {

class PerfProbeSink {
public:
    virtual ~PerfProbeSink() = default;

    // A live ECG chart placed `samples` samples on its sweep (one paced frame).
    virtual void ecgFrameDrawn(const void* chart, int samples) = 0;
    // A parameter update reached the unit; `hr` is the cleaned heart rate the unit now publishes.
    virtual void parameterArrived(int unitId, std::optional<int> hr) = 0;
    // A rate panel painted its value.
    virtual void rateShown(const void* panel, std::optional<int> rate) = 0;
    // A batch check of the unit found a new alarm condition.
    virtual void alarmRaised(int unitId) = 0;
    // The alarm corner of the unit painted its alarm-log bell, `active` while a condition is on.
    virtual void alarmShown(int unitId, bool active) = 0;
};

class PerfProbe {
public:
    static PerfProbeSink* sink() { return s_sink; }
    // The sink must outlive its installation; pass null to remove it.
    static void setSink(PerfProbeSink* sink) { s_sink = sink; }

private:
    static inline PerfProbeSink* s_sink = nullptr;
};

}  // namespace pulsa
