#include "sound_status.h"

namespace pulsa {

const char* soundFaultText(SoundFault fault)
{
    switch (fault) {
        case SoundFault::noOutputDevice:
            return "no audio output device";
        case SoundFault::serverUnreachable:
            return "sound server unreachable";
        case SoundFault::playFailed:
            return "the sound failed to play";
    }
    return "the sound failed to play";
}

std::string SoundStatus::describe() const
{
    if (!fault)
        return "alarm sound available";
    std::string text = std::string("alarm sound unavailable: ") + soundFaultText(*fault);
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

}  // namespace pulsa
