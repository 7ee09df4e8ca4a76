#pragma once
// Classification of a value against alarm limits, and tests on sets of alarm types.

#include "models.h"

#include <algorithm>
#include <optional>
#include <ranges>

namespace pulsa {

// The alarm a value raises against inclusive limits: below low -> the parameter's low alarm, above
// high -> its high alarm, otherwise none. Without both limits nothing is classified.
std::optional<AlarmType> getAlarmType(AlarmParameter parameter, int value, std::optional<int> low,
                                      std::optional<int> high);

namespace Problems {

// True when the collection holds hrLow or hrHigh.
template <std::ranges::input_range R>
bool containsHr(const R& types)
{
    return std::ranges::any_of(types, [](AlarmType t) { return t == AlarmType::hrLow || t == AlarmType::hrHigh; });
}

// True when the collection holds rrLow or rrHigh.
template <std::ranges::input_range R>
bool containsRr(const R& types)
{
    return std::ranges::any_of(types, [](AlarmType t) { return t == AlarmType::rrLow || t == AlarmType::rrHigh; });
}

}  // namespace Problems

}  // namespace pulsa
