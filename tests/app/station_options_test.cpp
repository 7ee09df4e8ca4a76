#include "app/station_options.h"

#include <gtest/gtest.h>

using namespace pulsa;

TEST(StationOptions, ArgumentsAndTheFullScreenSetting)
{
    struct Row {
        QStringList arguments;
        bool version;
        bool fullScreen;
        bool error;
    };
    const Row rows[] = {
        {{}, false, false, false},
        {{"--full-screen"}, false, true, false},
        {{"--version"}, true, false, false},
        {{"--full-screen", "--version"}, true, true, false},
        {{"--fullscreen"}, false, false, true},
        {{"127.0.0.1:50051"}, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const ParsedStationOptions parsed = parseStationArguments(row.arguments);
        EXPECT_EQ(parsed.options.printVersion, row.version);
        EXPECT_EQ(parsed.options.fullScreen, row.fullScreen);
        ASSERT_EQ(parsed.error.has_value(), row.error);
        if (row.error) {
            EXPECT_TRUE(parsed.error->contains(row.arguments.first())) << parsed.error->toStdString();
        }
    }

    const std::pair<QVariant, std::optional<bool>> settings[] = {
        {true, true},    {false, false},     {"true", true},          {"TRUE", true},      {"1", true},
        {" yes ", true}, {"on", true},       {"false", false},        {"0", false},        {"no", false},
        {"Off", false},  {"", std::nullopt}, {"maybe", std::nullopt}, {"2", std::nullopt},
    };
    for (const auto& [value, expected] : settings) {
        SCOPED_TRACE(value.toString().toStdString());
        EXPECT_EQ(parseSettingsSwitch(value), expected);
    }
}
