// Writing 16-bit PCM WAV files.
#pragma once

#include <cstdint>
#include <vector>

constexpr int WAVE_RATE = 48000;

// Mono samples in -1..1, clamped, at WAVE_RATE.
std::vector<uint8_t> EncodeWave(const std::vector<double>& samples);
