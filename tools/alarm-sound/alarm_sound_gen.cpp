// Writes the station's alarm tone as a 16-bit mono PCM WAV file: one high-priority burst of ten
// pulses in two halves of 3 + 2 pulses, each pulse a 960 Hz tone with four harmonics and soft
// edges so it carries through ward noise without clicking. Deterministic: the same bytes every build.
//
// Usage: pulsa-alarm-sound-gen <output.wav>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 22050;
constexpr double kFundamentalHz = 960.0;
// Relative amplitudes of the fundamental and its harmonics 2..5.
constexpr double kHarmonics[] = {1.0, 0.5, 0.35, 0.25, 0.18};
constexpr double kPulseMs = 160.0;
constexpr double kRiseMs = 20.0;
constexpr double kFallMs = 30.0;
constexpr double kPeak = 0.7;  // of full scale

// Silence after each pulse of one half: 3 pulses, a longer gap, 2 pulses; then a pause between the
// halves and a short tail.
constexpr double kGapsMs[] = {90, 90, 300, 90, 600, 90, 90, 300, 90, 150};

double envelope(double tMs)
{
    if (tMs < kRiseMs)
        return 0.5 - 0.5 * std::cos(std::numbers::pi * tMs / kRiseMs);
    if (tMs > kPulseMs - kFallMs)
        return 0.5 - 0.5 * std::cos(std::numbers::pi * (kPulseMs - tMs) / kFallMs);
    return 1.0;
}

void appendPulse(std::vector<double>& out)
{
    const int n = static_cast<int>(kSampleRate * kPulseMs / 1000.0);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double v = 0;
        for (int h = 0; h < 5; ++h)
            v += kHarmonics[h] * std::sin(2 * std::numbers::pi * kFundamentalHz * (h + 1) * t);
        out.push_back(v * envelope(t * 1000.0));
    }
}

void appendSilence(std::vector<double>& out, double ms)
{
    out.insert(out.end(), static_cast<std::size_t>(kSampleRate * ms / 1000.0), 0.0);
}

void putLe(std::string& s, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }
    std::vector<double> signal;
    for (double gap : kGapsMs) {
        appendPulse(signal);
        appendSilence(signal, gap);
    }
    double maxAbs = 0;
    for (double v : signal)
        maxAbs = std::max(maxAbs, std::abs(v));
    const double scale = maxAbs > 0 ? kPeak * 32767.0 / maxAbs : 0;

    const auto dataBytes = static_cast<std::uint32_t>(signal.size() * 2);
    std::string wav;
    wav += "RIFF";
    putLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);  // fmt chunk size
    putLe(wav, 1, 2);   // PCM
    putLe(wav, 1, 2);   // mono
    putLe(wav, kSampleRate, 4);
    putLe(wav, kSampleRate * 2, 4);  // byte rate
    putLe(wav, 2, 2);                // block align
    putLe(wav, 16, 2);               // bits per sample
    wav += "data";
    putLe(wav, dataBytes, 4);
    for (double v : signal) {
        const auto sample = static_cast<std::int16_t>(std::lround(v * scale));
        putLe(wav, static_cast<std::uint16_t>(sample), 2);
    }

    // Written under a temporary name and renamed, so a build never leaves a half-written tone.
    const std::string out = argv[1];
    const std::string tmp = out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(wav.data(), static_cast<std::streamsize>(wav.size()));
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(out.c_str());
        if (std::rename(tmp.c_str(), out.c_str()) != 0) {
            std::fprintf(stderr, "cannot rename %s to %s\n", tmp.c_str(), out.c_str());
            return 1;
        }
    }
    return 0;
}
