#include "alarm_tone.h"

#include <QtEndian>

namespace pulsa {

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

quint16 u16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

std::optional<AlarmTone> fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

}  // namespace

std::chrono::microseconds AlarmTone::duration() const
{
    return std::chrono::microseconds(format.isValid() ? format.durationForBytes(static_cast<qint32>(pcm.size())) : 0);
}

std::optional<AlarmTone> readWaveTone(const QByteArray& wav, QString* error)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return fail(error, QStringLiteral("not a RIFF/WAVE file"));
    QAudioFormat format;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = u32(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        if (size > wav.size() - body)
            return fail(error,
                        QStringLiteral("chunk \"%1\" runs past the end of the file").arg(QString::fromLatin1(id)));
        const char* p = wav.constData() + body;
        if (id == "fmt ") {
            if (size < 16)
                return fail(error, QStringLiteral("format chunk too short"));
            quint16 tag = u16(p);
            const int channels = u16(p + 2);
            const int rate = static_cast<int>(u32(p + 4));
            const int bits = u16(p + 14);
            if (tag == kFormatExtensible && size >= 26)
                tag = u16(p + 24);  // the sub-format GUID starts with the plain format tag
            format.setChannelCount(channels);
            format.setSampleRate(rate);
            if (tag == kFormatPcm && bits == 8)
                format.setSampleFormat(QAudioFormat::UInt8);
            else if (tag == kFormatPcm && bits == 16)
                format.setSampleFormat(QAudioFormat::Int16);
            else if (tag == kFormatPcm && bits == 32)
                format.setSampleFormat(QAudioFormat::Int32);
            else if (tag == kFormatFloat && bits == 32)
                format.setSampleFormat(QAudioFormat::Float);
            else
                return fail(error,
                            QStringLiteral("unsupported sample encoding (format %1, %2 bits)").arg(tag).arg(bits));
            if (channels < 1 || rate < 1)
                return fail(error, QStringLiteral("no channels or no sample rate"));
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return fail(error, QStringLiteral("samples before their format"));
            const qsizetype frame = format.bytesPerFrame();
            AlarmTone tone{format, wav.mid(body, size - size % frame)};
            if (tone.pcm.isEmpty())
                return fail(error, QStringLiteral("no samples"));
            return tone;
        }
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    return fail(error, QStringLiteral("no samples"));
}

AlarmTone silentTone(std::chrono::milliseconds length, const QAudioFormat& format)
{
    QAudioFormat f = format;
    if (!f.isValid()) {
        f.setSampleRate(22050);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Int16);
    }
    const qint32 bytes = f.bytesForDuration(std::chrono::microseconds(length).count());
    // Unsigned 8-bit silence is the middle value, every other encoding's is zero.
    return AlarmTone{f, QByteArray(bytes, f.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0))};
}

}  // namespace pulsa
