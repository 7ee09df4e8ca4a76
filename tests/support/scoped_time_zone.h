#pragma once
// Sets the process time zone (TZ) for the life of the object and restores the previous one, so tests
// that read local calendar fields are predictable on any machine.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pulsa::test_support {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* tz = std::getenv("TZ"))
            m_previous = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

}  // namespace pulsa::test_support
