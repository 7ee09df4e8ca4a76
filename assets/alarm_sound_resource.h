#pragma once
// Where the embedded alarm tone lives among the program's Qt resources.

namespace pulsa {

// ":/assets/alarm_sound.wav"
const char* alarmSoundResourcePath();

}  // namespace pulsa
