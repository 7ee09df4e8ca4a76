#include "app/alarm_tone.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace pulsa;

namespace {

QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray c = QByteArray(id) + le32(body.size()) + body;
    if (body.size() & 1)
        c += '\0';
    return c;
}
QByteArray fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    const quint16 block = channels * bits / 8;
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits));
}
QByteArray wave(const QByteArray& chunks)
{
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

TEST(AlarmTone, ReadsTheSamplesOfAWaveFile)
{
    const QByteArray samples("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    struct Case {
        const char* name;
        QByteArray file;
        QAudioFormat::SampleFormat format;  // Unknown: not readable
        QByteArray pcm;
    };
    const Case cases[] = {
        {"16-bit mono", wave(fmt(1, 1, 22050, 16) + chunk("data", samples)), QAudioFormat::Int16, samples},
        {"an odd-sized chunk before the samples is padded",
         wave(chunk("LIST", "abc") + fmt(1, 2, 8000, 8) + chunk("data", samples)), QAudioFormat::UInt8, samples},
        {"a partial last frame is dropped", wave(fmt(3, 1, 48000, 32) + chunk("data", samples.left(7))),
         QAudioFormat::Float, samples.left(4)},
        {"24-bit samples", wave(fmt(1, 1, 22050, 24) + chunk("data", samples)), QAudioFormat::Unknown, {}},
        {"samples before their format", wave(chunk("data", samples) + fmt(1, 1, 22050, 16)), QAudioFormat::Unknown, {}},
        {"a chunk longer than the file",
         wave(fmt(1, 1, 22050, 16)) + "data" + le32(1000) + samples,
         QAudioFormat::Unknown,
         {}},
        {"not a wave file", QByteArray("<svg/>"), QAudioFormat::Unknown, {}},
    };
    for (const auto& c : cases) {
        QString error;
        const auto tone = readWaveTone(c.file, &error);
        if (c.format == QAudioFormat::Unknown) {
            EXPECT_FALSE(tone) << c.name;
            EXPECT_FALSE(error.isEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(tone) << c.name << ": " << error.toStdString();
        EXPECT_EQ(tone->format.sampleFormat(), c.format) << c.name;
        EXPECT_EQ(tone->pcm, c.pcm) << c.name;
    }
    const AlarmTone silence = silentTone(std::chrono::milliseconds(400));
    EXPECT_EQ(silence.duration(), std::chrono::milliseconds(400));
    EXPECT_EQ(silence.pcm.count('\0'), silence.pcm.size());
}

}  // namespace
