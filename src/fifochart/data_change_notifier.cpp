/*
 * Holds a list of points and calls the registered listeners after it changes. Each edit finishes
 * the list and its counter before notifying, so a listener reads the new state; dispose is the
 * exception and notifies nobody. The listener list is shared so that a subscription can refer to
 * it weakly and do nothing once the notifier is gone.
 */
#include "data_change_notifier.h"

#include <algorithm>

namespace pulsa {

DataChangeNotifier::DataChangeNotifier() : m_listeners(std::make_shared<Entries>()) {}

void DataChangeNotifier::setData(std::vector<QPointF> data)
{
    m_data = std::move(data);
    ++m_revision;
    notifyListeners();
}

void DataChangeNotifier::append(std::span<const QPointF> points, std::optional<int> capacity)
{
    m_data.insert(m_data.end(), points.begin(), points.end());
    m_appended += points.size();
    if (capacity && static_cast<std::ptrdiff_t>(m_data.size()) >= *capacity) {
        // With 5 points held and a capacity of 6, appending 3 makes 8 and erases the oldest 2. A
        // negative capacity counts as 0 and empties the list.
        const auto surplus = static_cast<std::ptrdiff_t>(m_data.size()) - std::max(*capacity, 0);
        m_data.erase(m_data.begin(), m_data.begin() + surplus);
    }
    notifyListeners();
}

Subscription DataChangeNotifier::addListener(std::function<void()> listener)
{
    const auto id = m_nextId++;
    m_listeners->push_back({id, std::move(listener)});
    std::weak_ptr<Entries> weak = m_listeners;
    return Subscription([weak, id] {
        if (auto entries = weak.lock())
            std::erase_if(*entries, [id](const Entry& e) { return e.id == id; });
    });
}

void DataChangeNotifier::notifyListeners()
{
    if (m_listeners->empty())
        return;
    // A listener may remove itself or others while being notified: notify a snapshot of the ids.
    if (m_listeners->size() == 1) {
        // The copy keeps the callable alive if it cancels its own subscription, which erases the
        // entry that stores it.
        auto fn = m_listeners->front().fn;
        fn();
        return;
    }
    const auto snapshot = *m_listeners;
    for (const auto& e : snapshot) {
        // Skips a listener removed earlier in this round; one added during the round waits for the
        // next.
        if (std::any_of(m_listeners->begin(), m_listeners->end(), [&](const Entry& x) { return x.id == e.id; }))
            e.fn();
    }
}

void DataChangeNotifier::dispose()
{
    m_listeners->clear();
    m_data.clear();
    ++m_revision;
    m_data.shrink_to_fit();
}

}  // namespace pulsa
