#include "frame_ticker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

namespace pulsa {

namespace {

struct Clock {
    Timer timer;
    std::map<std::uint64_t, std::function<void()>> work;  // in order of start
};

// UI thread only.
std::map<Micros, std::unique_ptr<Clock>>& clocks()
{
    static std::map<Micros, std::unique_ptr<Clock>> all;
    return all;
}

std::uint64_t g_nextId = 1;

void repaintWindowsNow()
{
    // What the ticks marked dirty is painted now, in one pass per window; the repaint Qt queued
    // then finds nothing left to do.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &request);
    }
}

void tick(Micros period)
{
    auto it = clocks().find(period);
    if (it == clocks().end())
        return;
    // Work may start or cancel tickers while it runs: run only what was there, and still there.
    std::vector<std::uint64_t> ids;
    ids.reserve(it->second->work.size());
    for (const auto& entry : it->second->work)
        ids.push_back(entry.first);
    for (const std::uint64_t id : ids) {
        auto clock = clocks().find(period);
        if (clock == clocks().end())
            break;
        auto work = clock->second->work.find(id);
        if (work == clock->second->work.end())
            continue;
        auto fn = work->second;  // the ticker may cancel itself while fn runs
        fn();
    }
    repaintWindowsNow();
}

}  // namespace

void FrameTicker::start(Micros period, std::function<void()> fn)
{
    cancel();
    auto& clock = clocks()[period];
    if (!clock)
        clock = std::make_unique<Clock>();
    if (!clock->timer.isActive())
        clock->timer.startAligned(period, [period] { tick(period); });
    m_period = period;
    m_id = g_nextId++;
    clock->work.emplace(m_id, std::move(fn));
}

void FrameTicker::cancel()
{
    if (!m_id)
        return;
    auto it = clocks().find(m_period);
    if (it != clocks().end()) {
        it->second->work.erase(m_id);
        if (it->second->work.empty())
            clocks().erase(it);  // its timer goes with it
    }
    m_id = 0;
}

}  // namespace pulsa
