#pragma once
// Sets an environment variable for the life of the object and restores its previous value (or its
// absence), so a test can run code that reads the environment (locale, configuration folders, time
// zone) under chosen values.

#include <cstdlib>
#include <optional>
#include <string>

namespace pulsa::test_support {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_previous)
            setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace pulsa::test_support
