#include "alarm_utils.h"

namespace pulsa {

std::optional<AlarmType> getAlarmType(AlarmParameter parameter, int value, std::optional<int> low,
                                      std::optional<int> high)
{
    if (!low || !high)
        return std::nullopt;
    const bool hr = parameter == AlarmParameter::hr;
    if (value < *low)
        return hr ? AlarmType::hrLow : AlarmType::rrLow;
    if (value > *high)
        return hr ? AlarmType::hrHigh : AlarmType::rrHigh;
    return std::nullopt;
}

}  // namespace pulsa
