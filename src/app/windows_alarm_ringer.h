#pragma once
// The station's alarm ringer: plays the alarm tone from "alarm_sound.wav" in the temporary folder,
// copying it there from the embedded asset the first time (the copy is then reused, across runs).
// On Windows the file goes to PlaySound (asynchronous, by file name); elsewhere a QSoundEffect
// plays it. Either way a new play replaces the sound this process is playing, and a failure (no
// sound device, no temporary folder, unwritable file) never throws: the next repeat tries again.

#include "core/alarm_ringer.h"

#include <QPointer>
#include <QString>

class QSoundEffect;

namespace pulsa {

class WindowsAlarmRinger : public AlarmRinger {
public:
    static constexpr const char* kSoundFileName = "alarm_sound.wav";

    // Uses the system's temporary folder and the embedded tone.
    WindowsAlarmRinger();
    // Uses the given folder in place of the temporary folder, and optionally another source file
    // of the tone (tests).
    explicit WindowsAlarmRinger(QString temporaryDirectory, QString assetPath = {});
    ~WindowsAlarmRinger() override;

    // Completes once the sound has been started; fails (FileSystem) when the file could not be
    // provided. Never throws.
    Future<void> playAlarmSound() override;

    // <folder>/alarm_sound.wav
    static QString soundFilePathIn(const QString& directory);

protected:
    // Starts playing the file without waiting, replacing any sound this process is playing.
    virtual void playFile(const QString& path);

private:
    QString temporaryDirectory() const;
    // Copies the tone to path through a temporary file and a rename, so no reader ever sees a
    // half-written file.
    std::optional<Error> copyAssetTo(const QString& path) const;

    QString m_temporaryDirectory;  // empty: the system's
    QString m_assetPath;
    QPointer<QSoundEffect> m_effect;  // not used on Windows
};

}  // namespace pulsa
