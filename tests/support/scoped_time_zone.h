#pragma once
// Sets the process time zone (TZ) for the life of the object and restores the previous one, so tests
// that read local calendar fields are predictable on any machine.

#include "scoped_env.h"

#include <ctime>
#include <optional>

namespace pulsa::test_support {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_tz(std::in_place, "TZ", zone) { tzset(); }
    ~ScopedTimeZone()
    {
        m_tz.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> m_tz;
};

}  // namespace pulsa::test_support
