/*
 * Builds a 16-bit mono PCM WAV image in memory: a 44-byte header (RIFF size, fmt chunk with
 * format, channels, rate, byte rate, block align and bits) followed by one little-endian 16-bit
 * value per sample.
 */
#include "wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void Put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    // Little-endian, low byte first, as WAV fields need.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Tag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<uint8_t> EncodeWave(const std::vector<double>& samples)
{
    constexpr int CHANNELS = 1;
    constexpr int BYTES = 2;
    auto dataSize = static_cast<uint32_t>(samples.size() * BYTES);
    std::vector<uint8_t> out;
    Tag(out, "RIFF");
    // RIFF size counts everything after its own 8 bytes: "WAVE" 4, fmt chunk 24 and data header 8
    // make 36, plus the samples.
    Put(out, 36 + dataSize, 4);
    Tag(out, "WAVE");
    Tag(out, "fmt ");
    Put(out, 16, 4);
    Put(out, 1, 2);  // PCM
    Put(out, CHANNELS, 2);
    Put(out, WAVE_RATE, 4);
    // The byte rate is 48000 * 1 * 2 = 96000.
    Put(out, WAVE_RATE * CHANNELS * BYTES, 4);
    Put(out, CHANNELS * BYTES, 2);
    Put(out, 8 * BYTES, 2);
    Tag(out, "data");
    Put(out, dataSize, 4);
    for (double sample : samples) {
        // Clamped and scaled: 1.0 becomes 32767 and -1.0 becomes -32767, while 0.5 (16383.5)
        // rounds away from zero to 16384. The int16_t cast keeps the two's-complement bits for
        // Put.
        long value = std::lround(std::clamp(sample, -1.0, 1.0) * 32767.0);
        Put(out, static_cast<uint32_t>(static_cast<int16_t>(value)), 2);
    }
    return out;
}
