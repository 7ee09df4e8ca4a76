#pragma once
// The alarm tone as the player streams it: raw PCM samples and their format, read once from the
// WAV file and then held in memory.

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace pulsa {

struct AlarmTone {
    QAudioFormat format;
    QByteArray pcm;

    std::chrono::microseconds duration() const;
    bool isValid() const { return format.isValid() && !pcm.isEmpty(); }
};

// The samples of a RIFF/WAVE file of integer PCM (8, 16 or 32 bits) or 32-bit float, any number of
// channels. Without a value, *error says what is wrong with the file.
std::optional<AlarmTone> readWaveTone(const QByteArray& wav, QString* error);

// Silence of the given length in the tone's own format (16-bit mono 22 050 Hz when none given):
// played to check the way out without sounding.
AlarmTone silentTone(std::chrono::milliseconds length, const QAudioFormat& format = {});

}  // namespace pulsa
