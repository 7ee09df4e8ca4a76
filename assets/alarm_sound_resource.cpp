#include "alarm_sound_resource.h"

namespace pulsa {

const char* alarmSoundResourcePath()
{
    return ":/assets/alarm_sound.wav";
}

}  // namespace pulsa
