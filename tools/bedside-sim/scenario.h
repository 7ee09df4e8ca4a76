#pragma once
// A timed script of ward events and faults for the bedside simulator, built in C++ or read from JSON.

#include "sim_types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pulsa::sim {

class BedsideSimulator;

struct ScenarioStep {
    double at = 0.0;  // seconds after the scenario was started
    std::string description;
    std::function<void(BedsideSimulator&)> action;
};

class Scenario {
public:
    // Settings a scenario file may fix for the whole run; absent ones leave the configuration alone.
    std::optional<int> patients;
    std::optional<uint64_t> seed;
    std::optional<bool> recordingSupported;
    std::optional<bool> patientListNeverEnds;
    double repeatEvery = 0.0;  // seconds; > 0 replays every step with this period
    std::vector<ScenarioStep> steps;

    // Parses the JSON form; on failure returns nothing and puts a one-line reason into `error`.
    static std::optional<Scenario> fromJson(const std::string& json, std::string* error = nullptr);
    static std::optional<Scenario> load(const std::string& path, std::string* error = nullptr);
    // The default life of a demo ward: excursions out of the limits, status codes, zero runs, a changed
    // alarm setting, an admission and a discharge, repeating every two minutes.
    static Scenario wardLife();

    Scenario& at(double seconds, std::string description, std::function<void(BedsideSimulator&)> action);
    void applyTo(SimulatorConfig& config) const;
};

}  // namespace pulsa::sim
