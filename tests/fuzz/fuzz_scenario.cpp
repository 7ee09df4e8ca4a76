// Reads the input as a simulator scenario file: it is either refused with a one-line reason, or
// read into steps at finite, non-negative times that can be applied to a simulator's settings.
#include "scenario.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "scenario fault: %s\n", why);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string json(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<pulsa::sim::Scenario> scenario = pulsa::sim::Scenario::fromJson(json, &error);
    if (!scenario) {
        if (error.empty() || error.find('\n') != std::string::npos)
            fail("refused without a one-line reason");
        return 0;
    }
    for (const pulsa::sim::ScenarioStep& step : scenario->steps)
        if (!std::isfinite(step.at) || step.at < 0 || !step.action)
            fail("a step at an impossible time or without an action");
    if (!std::isfinite(scenario->repeatEvery) || scenario->repeatEvery < 0)
        fail("an impossible repeat period");
    pulsa::sim::SimulatorConfig config;
    scenario->applyTo(config);
    return 0;
}
