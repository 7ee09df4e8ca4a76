#pragma once
// The two platform parts of the station's alarm sound, behind interfaces so the ringer's logic is
// tested with stand-ins: the player, which streams the tone and says whether it really went out,
// and the output watch, which says whether there is a sound server and an output to play on.

#include "alarm_tone.h"

#include "core/sound_status.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pulsa {

// A play counts as sounding once this much of the tone has been played (or most of a shorter one).
inline constexpr std::chrono::milliseconds kToneSoundingMark{300};

class AlarmTonePlayer {
public:
    // Called on the thread that made the player, possibly more than once for one play: available
    // once the tone is going out, unavailable (why) when it cannot start or stops short.
    using Report = std::function<void(const SoundStatus&)>;

    virtual ~AlarmTonePlayer() = default;
    // Starts the tone at once, replacing the one playing; only the latest play reports.
    virtual void play(const AlarmTone& tone, Report report) = 0;
};

class SoundOutputWatch {
public:
    // Called on the thread that started the watch: first soon after start, then on every change.
    using Changed = std::function<void(const SoundStatus&)>;

    virtual ~SoundOutputWatch() = default;
    virtual void start(Changed changed) = 0;
};

// Streams the tone through Qt Multimedia on a sound thread of its own (QAudioSink per play).
std::unique_ptr<AlarmTonePlayer> makeQtAlarmTonePlayer();
// Streams the tone through the PulseAudio server's client library (Linux builds with libpulse).
std::unique_ptr<AlarmTonePlayer> makePulseAlarmTonePlayer();
// The player of this build: PulseAudio's own client where it is built in, Qt Multimedia elsewhere.
std::unique_ptr<AlarmTonePlayer> makePlatformAlarmTonePlayer();
// The system's sound server and outputs: PulseAudio's events on Linux, Qt's list of outputs elsewhere.
std::unique_ptr<SoundOutputWatch> makePlatformSoundOutputWatch();

}  // namespace pulsa
