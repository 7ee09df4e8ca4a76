#include "scenario.h"
#include "bedside_simulator.h"

#include <gtest/gtest.h>

using namespace pulsa::sim;

TEST(Scenario, ReadsSettingsAndStepsInTimeOrder)
{
    std::string error;
    auto s = Scenario::fromJson(R"({
        "patients": 3, "seed": 42, "recording": false, "patientListNeverEnds": true,
        "steps": [
          {"at": 5, "discharge": "P002"},
          {"at": 1, "rates": {"id": "P001", "hr": -301, "for": 2}},
          {"at": 0, "admit": {"name": "Nabi", "species": "feline", "badDates": true}},
          {"at": 2, "fail": {"method": "GetEcgSampleStream", "status": "INTERNAL", "afterMessages": 3}}
        ]})",
                                &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->patients, 3);
    EXPECT_EQ(s->seed, 42u);
    EXPECT_EQ(s->recordingSupported, false);
    EXPECT_EQ(s->patientListNeverEnds, true);
    std::vector<double> times;
    for (const auto& step : s->steps)
        times.push_back(step.at);
    // "for" adds the step that gives the rates back at 1 + 2 s.
    EXPECT_EQ(times, (std::vector<double>{0, 1, 2, 3, 5}));

    SimulatorConfig config;
    s->applyTo(config);
    EXPECT_EQ(config.patients, 3);
    EXPECT_EQ(config.seed, 42u);
    EXPECT_FALSE(config.recordingSupported);
}

TEST(Scenario, RejectsMalformedInputWithTheReason)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{", "not JSON"},
        {"[]", "must be a JSON object"},
        {R"({"pateints": 3})", "unknown key \"pateints\""},
        {R"({"steps": [{"discharge": "P001"}]})", "steps[0]: \"at\" is missing"},
        {R"({"steps": [{"at": 1}]})", "steps[0]: no action"},
        {R"({"steps": [{"at": 1, "discharge": "P1", "clearRates": "P1"}]})", "one action per step"},
        {R"({"steps": [{"at": 1, "fail": {"method": "GetNothing"}}]})", "no method \"GetNothing\""},
        {R"({"steps": [{"at": 1, "fail": {"method": "GetPatients", "status": "BROKEN"}}]})", "no status"},
        {R"({"steps": [{"at": 1, "rates": {"id": "P1", "hr": "fast"}}]})", "\"above\" or \"below\""},
        {R"({"steps": [{"at": 1, "admit": {"species": "horse"}}]})", "\"canine\" or \"feline\""},
        {R"({"steps": [{"at": -1, "discharge": "P1"}]})", "must not be negative"},
        {R"({"repeatEvery": 10, "steps": [{"at": 12, "discharge": "P1"}]})", "before repeatEvery"},
    };
    for (const auto& [json, reason] : cases) {
        std::string error;
        EXPECT_FALSE(Scenario::fromJson(json, &error)) << json;
        EXPECT_NE(error.find(reason), std::string::npos) << json << " gave: " << error;
    }
}

TEST(Scenario, BuiltInWardLifeParsesAndRepeats)
{
    const Scenario s = Scenario::wardLife();
    EXPECT_GT(s.repeatEvery, 0);
    EXPECT_FALSE(s.steps.empty());
}

TEST(Scenario, MissingFileNamesThePath)
{
    std::string error;
    EXPECT_FALSE(Scenario::load("/nonexistent/ward.json", &error));
    EXPECT_NE(error.find("/nonexistent/ward.json"), std::string::npos);
}
