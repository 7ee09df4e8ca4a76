#pragma once
// Whether the station can sound its alarm: available, or unavailable for a reason. The ringer
// publishes it; a technical alarm reads it.

#include <optional>
#include <string>

namespace pulsa {

// Why the alarm sound is unavailable.
enum class SoundFault {
    noOutputDevice,     // the system has no audio output to play on
    serverUnreachable,  // the sound server (or the system's audio service) does not answer
    playFailed,         // an output was there, but the tone did not play
};

// "no audio output device", "sound server unreachable", "the sound failed to play"
const char* soundFaultText(SoundFault fault);

struct SoundStatus {
    std::optional<SoundFault> fault;  // absent: the station can sound
    std::string detail;               // what the system said, for the log; may be empty

    static SoundStatus available() { return {}; }
    static SoundStatus unavailable(SoundFault fault, std::string detail = {}) { return {fault, std::move(detail)}; }

    bool isAvailable() const { return !fault.has_value(); }
    // "alarm sound available", or "alarm sound unavailable: <reason>[ (<detail>)]"
    std::string describe() const;

    bool operator==(const SoundStatus&) const = default;
};

}  // namespace pulsa
