#pragma once
// What the tile and alarm-control tests share: a silent ringer, a patient with limits, alarms
// dated relative to now, and a monitor unit with its own services in virtual time.

#include "core/in_memory_preferences.h"
#include "core/monitor_unit.h"
#include "manual_scheduler.h"
#include "silent_ringer.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace pulsa::testing {

inline Patient patient(std::optional<Species> species = Species::canine)
{
    Patient p;
    p.patientId = "p-1";
    p.patientName = "Bori";
    p.species = species;
    p.alarmSetting = AlarmSetting{true, 60, 180, 10, 40};
    return p;
}

inline Alarm alarmAt(AlarmType type, std::int64_t minute)
{
    Alarm a;
    a.patientId = "p-1";
    a.alarmType = type;
    a.dateTime = DateTime::now().addMicros(minute * 60'000'000LL);
    return a;
}

// A unit with a patient, English texts and virtual time.
struct UnitTest : ::testing::Test {
    UnitTest()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        unit.setPatient(patient());
        sched.runPending();
    }

    ScopedManualScheduler sched;
    SilentRinger ringer;
    InMemoryPreferences prefs;
    MonitorUnit unit{7, {&ringer, &prefs}};
};

}  // namespace pulsa::testing
