/*
 * Feeds JSON text to the scenario parser and checks both outcomes: a scenario with its settings
 * and time-ordered steps, or an empty result with a reason in the error string. Most cases sit in
 * tables of input and expected text, so a new action or rule is covered by adding a row. No
 * simulator is started and no step is run; the steps are judged by their time and description
 * alone.
 */
#include "scenario.h"
#include "bedside_simulator.h"

#include <gtest/gtest.h>

using namespace pulsa::sim;

TEST(Scenario, ReadsSettingsAndStepsInTimeOrder)
{
    std::string error;
    // The steps are listed at 5, 1, 0 and 2 s to show that the parser sorts them. The failure at 2
    // s falls between the rates step and the step added at 3 s, so the added one has to be sorted
    // in too, not just placed after the step it came from.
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

    // Parsing alone leaves a simulator's configuration untouched; applyTo() carries the settings
    // over. The patient list setting is checked on the scenario only.
    SimulatorConfig config;
    s->applyTo(config);
    EXPECT_EQ(config.patients, 3);
    EXPECT_EQ(config.seed, 42u);
    EXPECT_FALSE(config.recordingSupported);
}

TEST(Scenario, EveryActionReadsIntoItsStep)
{
    // Each pair holds the action as a JSON fragment, without the braces around it, and the
    // description its step must carry. The fragment has to be a single key with its value, as a
    // step takes one action.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"("admit": {"id": "P9", "species": "cat"})", "admit P9"},
        {R"("update": {"id": "P1", "alarm": {"onOff": false}})", "update P1"},
        {R"("discharge": "P2")", "discharge P2"},
        {R"("rates": {"id": "P3", "hr": "above"})", "rates of P3"},
        {R"("clearRates": "P3")", "clear rates of P3"},
        {R"("fail": {"method": "GetPatients", "patientId": "P4", "status": "INTERNAL"})",
         "fail GetPatients of P4 with INTERNAL"},
        {R"("clearFaults": true)", "clear faults"},
        {R"("recording": false)", "recording not supported"},
        {R"("patientListNeverEnds": true)", "patient list never ends"},
    };
    for (const auto& [action, description] : cases) {
        std::string error;
        // For the discharge row this builds {"steps": [{"at": 4, "discharge": "P2"}]}.
        const auto s = Scenario::fromJson(R"({"steps": [{"at": 4, )" + action + "}]}", &error);
        // These two checks stop the test at the first bad row, because the lines after them
        // dereference the result and index its first step. A wrong time or description only
        // records a failure, and the remaining rows still run.
        ASSERT_TRUE(s) << action << ": " << error;
        ASSERT_EQ(s->steps.size(), 1u) << action;
        EXPECT_EQ(s->steps[0].at, 4) << action;
        EXPECT_EQ(s->steps[0].description, description);
    }
}

TEST(Scenario, RejectsMalformedInputNamingTheStepAndTheField)
{
    // Each pair holds a malformed scenario and the text its error must contain, with the path to
    // the offending field where there is one; steps count from 0. In the range rows,
    // 1.8446744073709552e19 is 2 to the 64th, one more than an unsigned 64-bit integer can hold.
    // In the last row the action itself comes in time at 8 s, but its end at 8 + 2.5 = 10.5 s
    // passes the 10 s repeat, so the error names "for" and not "at".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{", "not JSON"},
        {"[]", "must be a JSON object"},
        {R"({"pateints": 3})", "scenario: unknown key \"pateints\""},
        // A name from the file is quoted with its control characters escaped: the reason stays one line.
        {"{\"pati\\nents\": 3}", "scenario: unknown key \"pati\\nents\""},
        {R"({"steps": [{"discharge": "P001"}]})", "steps[0]: \"at\" is missing"},
        {R"({"steps": [{"at": 1}]})", "steps[0]: no action"},
        {R"({"steps": [{"at": 1, "discharge": "P1", "clearRates": "P1"}]})", "steps[0]: one action per step"},
        {R"({"steps": [{"at": 1, "discharge": "P1"}, {"at": 2, "fail": {}}]})", "steps[1].fail: \"method\" is missing"},
        {R"({"steps": [{"at": 1, "fail": {"method": "GetNothing"}}]})",
         "steps[0].fail.method: no method \"GetNothing\""},
        {R"({"steps": [{"at": 1, "fail": {"method": "GetPatients", "status": "BROKEN"}}]})",
         "steps[0].fail.status: no status \"BROKEN\""},
        {R"({"steps": [{"at": 1, "fail": {"method": "GetPatients", "calls": 1.5}}]})",
         "steps[0].fail.calls must be a whole number"},
        {R"({"steps": [{"at": 1, "rates": {"hr": 1}}]})", "steps[0].rates: \"id\" is missing"},
        {R"({"steps": [{"at": 1, "rates": {"id": "P1", "hr": "fast"}}]})",
         "steps[0].rates.hr must be a number, \"above\" or \"below\""},
        {R"({"steps": [{"at": 1, "rates": {"id": "P1", "for": 0}}]})", "steps[0].rates.for must be positive"},
        {R"({"steps": [{"at": 1, "admit": {"species": "horse"}}]})",
         "steps[0].admit.species must be \"canine\" or \"feline\""},
        {R"({"steps": [{"at": 1, "update": {"id": "P1", "alarm": {"hrLow": "x"}}}]})",
         "steps[0].update.alarm.hrLow must be a number"},
        {R"({"steps": [{"at": 1, "update": {"id": "P1", "alarm": {"hrLo": 1}}}]})",
         "steps[0].update.alarm: unknown key \"hrLo\""},
        {R"({"steps": [{"at": -1, "discharge": "P1"}]})", "steps[0].at must not be negative"},
        // Numbers beyond the range of the value they set.
        {R"({"patients": 1e12})", "patients must be a whole number"},
        {R"({"seed": 1.8446744073709552e19})", "seed must be a whole number not below 0"},
        {R"({"repeatEvery": 10, "steps": [{"at": 12, "discharge": "P1"}]})",
         "steps[0].at (12 s) must come before repeatEvery (10 s)"},
        {R"({"repeatEvery": 10, "steps": [{"at": 8, "rates": {"id": "P1", "hr": 0, "for": 2.5}}]})",
         "steps[0].rates.for (10.5 s) must come before repeatEvery (10 s)"},
    };
    for (const auto& [json, reason] : cases) {
        std::string error;
        EXPECT_FALSE(Scenario::fromJson(json, &error)) << json;
        // A substring match, so an error may say more around the expected reason. Printing the
        // input and the actual error identifies the failing row.
        EXPECT_NE(error.find(reason), std::string::npos) << json << " gave: " << error;
    }
}

TEST(Scenario, BuiltInWardLifeParsesAndRepeats)
{
    const Scenario s = Scenario::wardLife();
    // A repeat period above zero is what tells a repeating scenario here. Since a step must come
    // before the repeat, this period also bounds the times of steps added to the built-in scenario
    // if it is read by the same parser.
    EXPECT_GT(s.repeatEvery, 0);
    EXPECT_FALSE(s.steps.empty());
}

TEST(Scenario, MissingFileNamesThePath)
{
    std::string error;
    // A file that can't be read is reported in the same way as bad JSON, through an empty result
    // and the error string.
    EXPECT_FALSE(Scenario::load("/nonexistent/ward.json", &error));
    EXPECT_NE(error.find("/nonexistent/ward.json"), std::string::npos);
}
