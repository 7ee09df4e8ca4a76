#pragma once
// The platform's preferences store: integers and lists of texts by key, kept across runs. Opening is asynchronous and
// may fail; the getters and setters are only meaningful once open() has completed successfully.
//
// The station's store (the QSettings implementation, app/qsettings_preferences.h) is the
// Preferences singleton of the ServiceRegistry; whoever holds it passes it on (monitor units get it
// in their MonitorUnitServices). InMemoryPreferences serves tests and the load benchmark. Where no
// store is given, callers treat it as a store that cannot be opened.

#include "future.h"

#include <optional>
#include <string>
#include <vector>

namespace pulsa {

class Preferences {
public:
    virtual ~Preferences() = default;

    // Completes once the store can be read; fails (FileSystem) when it cannot. Calling it again
    // after a success completes at once.
    virtual Future<void> open() = 0;
    // The integer under key, absent when the key is missing or holds no integer.
    virtual std::optional<int> getInt(const std::string& key) const = 0;
    virtual void setInt(const std::string& key, int value) = 0;
    // The list of texts under key (a single text is a list of one), absent when the key is missing.
    // A list stored empty is present and empty.
    virtual std::optional<std::vector<std::string>> getStringList(const std::string& key) const = 0;
    virtual void setStringList(const std::string& key, const std::vector<std::string>& values) = 0;
};

namespace preference_keys {
inline constexpr const char* kSnoozeMinutes = "snoozeMinutes";
inline constexpr const char* kRow = "row";
inline constexpr const char* kColumn = "column";
// The servers the station keeps connected, each "host:port".
inline constexpr const char* kServers = "servers";
}  // namespace preference_keys

}  // namespace pulsa
