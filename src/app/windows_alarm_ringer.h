#pragma once
// The station's alarm ringer: plays the alarm tone from "alarm_sound.wav" in the temporary folder,
// copying it there from the embedded asset the first time (the copy is then reused, across runs).
// On Windows the file goes to PlaySound (asynchronous, by file name). Elsewhere the tone is read
// once and streamed by an AlarmTonePlayer, a new stream for every play.
//
// It also tells whether the station can sound (soundStatusStream): unavailable while the output
// watch finds no sound server or no output, or when the latest play (or the silent check played
// at start and whenever an output comes back) did not go out or gave no word within
// kPlayAnswerLimit; available again once a play goes out. Every change is written to stderr.

#include "alarm_tone.h"
#include "alarm_tone_player.h"

#include "core/alarm_ringer.h"

#include <QString>

#include <memory>
#include <optional>

namespace pulsa {

class WindowsAlarmRinger : public AlarmRinger {
public:
    static constexpr const char* kSoundFileName = "alarm_sound.wav";
    // A play or check that has not said it went out (or why not) by then counts as failed.
    static constexpr Micros kPlayAnswerLimit = std::chrono::seconds(2);
    // The silent check: long enough for the player to see the server take samples.
    static constexpr std::chrono::milliseconds kCheckLength{400};

    struct Parts {
        std::unique_ptr<AlarmTonePlayer> player;  // none: the platform's
        std::unique_ptr<SoundOutputWatch> watch;  // none: the platform's
        QString temporaryDirectory;               // empty: the system's
        QString assetPath;                        // empty: the embedded tone
    };

    // The platform's player and watch, the system's temporary folder and the embedded tone.
    WindowsAlarmRinger();
    explicit WindowsAlarmRinger(Parts parts);
    ~WindowsAlarmRinger() override;

    // Completes once the tone has been handed to the player; fails (FileSystem) when the file
    // could not be provided or read. Never throws. Whether it went out is told by the status.
    Future<void> playAlarmSound() override;

    // <folder>/alarm_sound.wav
    static QString soundFilePathIn(const QString& directory);

private:
    QString temporaryDirectory() const;
    // Copies the tone to path through a temporary file and a rename, so no reader ever sees a
    // half-written file.
    std::optional<Error> copyAssetTo(const QString& path) const;
    std::optional<Error> loadTone(const QString& path);
    void startTone(const AlarmTone& tone);
    void onOutputChanged(const SoundStatus& status);
    void onPlayReport(const SoundStatus& status);
    void publish();

    QString m_temporaryDirectory;  // empty: the system's
    QString m_assetPath;
    std::unique_ptr<AlarmTonePlayer> m_player;
    std::unique_ptr<SoundOutputWatch> m_watch;
    std::optional<AlarmTone> m_tone;  // read from the file on the first play
    std::optional<SoundStatus> m_outputStatus;
    std::optional<SoundStatus> m_playStatus;
    Timer m_answerTimer;
    // The alarm tone is still going out until then: a silent check would cut it short.
    Micros m_toneEndsAt{0};
};

}  // namespace pulsa
