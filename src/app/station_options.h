#pragma once
// What the station's command line and its settings file say about how it starts: print the version
// and leave, or show the window full screen (a ward PC that only shows the station). Pure functions,
// so every case is tested without starting anything.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace pulsa {

struct StationOptions {
    bool printVersion = false;
    bool fullScreen = false;
};

// The arguments after the program's name (Qt's own already taken out). A word the station does not
// know is an error: the message names it and the usage.
struct ParsedStationOptions {
    StationOptions options;
    std::optional<QString> error;
};
ParsedStationOptions parseStationArguments(const QStringList& arguments);

// The settings value "fullScreen": true or false (also 1/0, yes/no, on/off, in any case). Anything
// else is refused (nothing), and the caller keeps the window as it is and says so.
std::optional<bool> parseSettingsSwitch(const QVariant& value);

inline constexpr const char* kStationUsage = "usage: central-pulsa [--full-screen] [--version]";

}  // namespace pulsa
