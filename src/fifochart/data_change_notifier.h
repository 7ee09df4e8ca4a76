#pragma once
// One series of points plus its listeners. Assigning the data always notifies, even when the same
// list is assigned again. Two counters let a view tell an append from any other change, so it can
// draw only the new points: `appendedCount` grows with every point appended, `revision` with every
// other change.

#include "core/stream.h"

#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pulsa {

class DataChangeNotifier {
public:
    DataChangeNotifier();
    DataChangeNotifier(const DataChangeNotifier&) = delete;
    DataChangeNotifier& operator=(const DataChangeNotifier&) = delete;

    const std::vector<QPointF>& data() const { return m_data; }
    void setData(std::vector<QPointF> data);

    // Edits the list in place (no copy) and notifies once afterwards.
    template <class F>
    void update(F&& edit)
    {
        edit(m_data);
        ++m_revision;
        notifyListeners();
    }

    // Appends points and, when `capacity` is given and reached, removes the oldest surplus in one
    // range removal; then notifies once.
    void append(std::span<const QPointF> points, std::optional<int> capacity);

    std::uint64_t appendedCount() const { return m_appended; }
    std::uint64_t revision() const { return m_revision; }

    // The listener stays registered while the returned subscription lives (safe to outlive this).
    Subscription addListener(std::function<void()> listener);
    void notifyListeners();
    // Drops every listener and the data.
    void dispose();

private:
    struct Entry {
        std::uint64_t id;
        std::function<void()> fn;
    };
    using Entries = std::vector<Entry>;
    std::vector<QPointF> m_data;
    std::shared_ptr<Entries> m_listeners;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_appended = 0;
    std::uint64_t m_revision = 0;
};

}  // namespace pulsa
