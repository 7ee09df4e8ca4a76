#pragma once
// Where the journal lives and how much it keeps, from the station's settings file (the user's, then
// the system-wide one): "journal/path", "journal/hours", "journal/maxMegabytes".

#include <QString>

class QSettings;

namespace pulsa {

struct JournalSettings {
    static constexpr int kDefaultHours = 96;
    static constexpr int kMinHours = 1;
    static constexpr int kMaxHours = 24 * 366;
    static constexpr int kDefaultMaxMegabytes = 8192;
    static constexpr int kMinMegabytes = 64;
    static constexpr int kMaxMegabytes = 1024 * 1024;

    QString path;  // absolute path of the SQLite file
    int hours = kDefaultHours;
    int maxMegabytes = kDefaultMaxMegabytes;
};

inline constexpr const char* kJournalPathKey = "journal/path";
inline constexpr const char* kJournalHoursKey = "journal/hours";
inline constexpr const char* kJournalMaxMegabytesKey = "journal/maxMegabytes";

// $XDG_DATA_HOME/Pulsa/journal.sqlite (on Windows the user's local application data).
QString defaultJournalPath();

// The settings with every value checked: a path that is not absolute, or a number out of its range
// or not a number, is refused with a warning line and the default used instead.
JournalSettings readJournalSettings(const QSettings& settings);

}  // namespace pulsa
