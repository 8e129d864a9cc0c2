/*
 * Checks WAV data in two stages: IsWave and WaveChunksFit inspect raw bytes, walking 8-byte chunk
 * headers from offset 12, and WaveWithinLimits checks decoded format values against the limits
 * header.
 */
#include "system/formats/wav_check.h"

#include <cstring>

#include "system/formats/audio_limits.h"

namespace {

uint32_t LittleEndian32(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool IsWave(const std::vector<uint8_t>& file)
{
    return file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 &&
           std::memcmp(file.data() + 8, "WAVE", 4) == 0;
}

bool WaveChunksFit(const std::vector<uint8_t>& file)
{
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint64_t length = LittleEndian32(file.data() + at + 4);
        // Compared as the room left after the header, which the loop condition keeps non-negative,
        // so no sum can overflow.
        if (length > file.size() - at - 8)
            return false;
        // Odd lengths take a pad byte: a length of 5 advances at by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return true;
}

bool WaveWithinLimits(int rate, int channels, int bitsPerSample, uint64_t dataBytes)
{
    if (rate < PLAT_AUDIO_MIN_WAVE_RATE || rate > PLAT_AUDIO_MAX_WAVE_RATE || channels < 1 ||
        channels > PLAT_AUDIO_MAX_WAVE_CHANNELS)
        return false;
    uint64_t frameBytes = static_cast<uint64_t>(bitsPerSample / 8) * channels;
    return frameBytes > 0 && dataBytes / frameBytes <= static_cast<uint64_t>(PLAT_AUDIO_MAX_WAVE_SECONDS) * rate;
}
