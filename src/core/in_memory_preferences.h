#pragma once
// A preferences store held in memory, for tests and for runs without a platform store. Opening can
// be made to fail, or to wait until the test completes it.

#include "preferences.h"

#include <map>
#include <vector>

namespace pulsa {

class InMemoryPreferences : public Preferences {
public:
    InMemoryPreferences() = default;
    explicit InMemoryPreferences(std::map<std::string, int> values,
                                 std::map<std::string, std::vector<std::string>> lists = {})
        : m_values(std::move(values)), m_lists(std::move(lists))
    {}

    Future<void> open() override
    {
        ++m_openCount;
        if (m_failOpen)
            return makeFailedFuture<void>(Error::fileSystem("preferences store unavailable"));
        if (m_holdOpen) {
            m_pendingOpens.emplace_back();
            return m_pendingOpens.back().future();
        }
        return makeReadyFuture();
    }
    std::optional<int> getInt(const std::string& key) const override
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }
    void setInt(const std::string& key, int value) override { m_values[key] = value; }
    std::optional<std::vector<std::string>> getStringList(const std::string& key) const override
    {
        auto it = m_lists.find(key);
        if (it == m_lists.end())
            return std::nullopt;
        return it->second;
    }
    void setStringList(const std::string& key, const std::vector<std::string>& values) override
    {
        m_lists[key] = values;
    }

    // Every later open() fails.
    void setFailOpen(bool fail) { m_failOpen = fail; }
    // Later open() calls stay pending until completePendingOpens().
    void setHoldOpen(bool hold) { m_holdOpen = hold; }
    void completePendingOpens()
    {
        auto pending = std::move(m_pendingOpens);
        m_pendingOpens.clear();
        for (auto& p : pending)
            p.resolve();
    }
    int openCount() const { return m_openCount; }

private:
    std::map<std::string, int> m_values;
    std::map<std::string, std::vector<std::string>> m_lists;
    bool m_failOpen = false;
    bool m_holdOpen = false;
    std::vector<Promise<void>> m_pendingOpens;
    int m_openCount = 0;
};

}  // namespace pulsa
