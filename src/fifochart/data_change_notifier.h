#pragma once
// One series of points plus its listeners. Assigning the data always notifies, even when the same
// list is assigned again.

#include "core/stream.h"

#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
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
        notifyListeners();
    }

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
};

}  // namespace pulsa
