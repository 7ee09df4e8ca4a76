#include "patient_state.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace pulsa::sim {

namespace {

std::string formatLocalTime(WallTime time, const char* pattern)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, pattern, &tm);
    return text;
}

// Day first with dots: readable to a person, not a date-time form a client accepts.
std::string formatBad(WallTime time)
{
    return formatLocalTime(time, "%d.%m.%Y %H:%M");
}

double tenths(double value)
{
    return std::round(value * 10.0) / 10.0;
}

}  // namespace

std::string formatLocal(WallTime time)
{
    return formatLocalTime(time, "%Y-%m-%d %H:%M:%S");
}

WallTime floorToMinute(WallTime time)
{
    return std::chrono::floor<std::chrono::minutes>(time);
}

PatientState::PatientState(SimPatient p, uint64_t seed) : info(std::move(p)), random(seed), ecg(SimRandom::mix(seed, 1))
{}

Recording* PatientState::activeRecording()
{
    auto it = std::find_if(recordings.begin(), recordings.end(), [](const Recording& r) { return r.active; });
    return it == recordings.end() ? nullptr : &*it;
}

const Recording* PatientState::activeRecording() const
{
    auto it = std::find_if(recordings.begin(), recordings.end(), [](const Recording& r) { return r.active; });
    return it == recordings.end() ? nullptr : &*it;
}

std::string PatientState::dateText(WallTime t) const
{
    return info.badDates ? formatBad(t) : formatLocal(t);
}

void PatientState::seedRhythm()
{
    const AlarmLimits& a = *info.alarm;
    hrBase = a.hrLow + (a.hrHigh - a.hrLow) * (0.3 + 0.3 * random.uniform());
    rrBase = a.rrLow + (a.rrHigh - a.rrLow) * (0.25 + 0.25 * random.uniform());
    tempBase = info.species == SimSpecies::Feline ? 38.6 : 38.5;
    tempBase += 0.4 * (random.uniform() - 0.5);
    hr = hrBase;
    rr = rrBase;
    temp = tempBase;
}

// One second of the patient's own rhythm: a mean-reverting walk kept inside the alarm limits, so only
// scenarios bring a rate out of range.
void PatientState::driftRhythm()
{
    const AlarmLimits& a = *info.alarm;
    hr += 0.08 * (hrBase - hr) + 1.2 * random.gauss();
    rr += 0.10 * (rrBase - rr) + 0.5 * random.gauss();
    temp += 0.05 * (tempBase - temp) + 0.01 * random.gauss();
    if (a.hrHigh - a.hrLow > 8)
        hr = std::clamp(hr, a.hrLow + 4.0, a.hrHigh - 4.0);
    if (a.rrHigh - a.rrLow > 4)
        rr = std::clamp(rr, a.rrLow + 2.0, a.rrHigh - 2.0);
    hr = std::max(hr, 20.0);
    rr = std::max(rr, 4.0);
}

void PatientState::seedHistory(WallTime now, int hours)
{
    // A record is stamped with the minute it was stored in and the live ticker stores its first at the
    // next full minute, so the history runs up to this minute's stamp: no minute is missing between.
    const auto first = floorToMinute(now) - std::chrono::hours(hours);
    const int minutes = hours * 60;
    vitals.reserve(static_cast<size_t>(minutes) + 600);
    for (int k = 1; k <= minutes; ++k) {
        const auto t = first + std::chrono::minutes(k);
        if (info.admittedAt && t < *info.admittedAt)
            continue;
        driftRhythm();
        vitals.push_back({t, static_cast<int>(std::lround(hr)), static_cast<int>(std::lround(rr)), tenths(temp)});
    }
    hr = hrBase;
    rr = rrBase;
}

ChunkRates PatientState::generateChunk(int count, bool newSecond, std::vector<int32_t>& out)
{
    if (newSecond)
        driftRhythm();
    const ChunkRates rates{reportedHr(), reportedRr()};
    const size_t first = out.size();
    ecg.generate(count, rates.hr, rates.rr, out);
    if (Recording* rec = activeRecording()) {
        rec->samples.insert(rec->samples.end(), out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
        if (newSecond && rates.hr > 0) {
            rec->hrSum += rates.hr;
            ++rec->hrCount;
        }
    }
    if (newSecond) {
        if (rates.hr > 0) {
            m_minuteHrSum += rates.hr;
            ++m_minuteHrCount;
        }
        if (rates.rr > 0) {
            m_minuteRrSum += rates.rr;
            ++m_minuteRrCount;
        }
    }
    return rates;
}

void PatientState::storeMinute(WallTime stamp)
{
    VitalRecord v;
    v.time = stamp;
    v.hr = m_minuteHrCount ? static_cast<int>(m_minuteHrSum / m_minuteHrCount) : reportedHr();
    v.rr = m_minuteRrCount ? static_cast<int>(m_minuteRrSum / m_minuteRrCount) : reportedRr();
    v.temperature = tenths(temp);
    vitals.push_back(v);
    m_minuteHrSum = m_minuteRrSum = 0;
    m_minuteHrCount = m_minuteRrCount = 0;
}

}  // namespace pulsa::sim
