// The parts of a WAV file checked around SDL's decoder: the chunk layout
// before it reads the file, and the sound it decoded against the limits of
// system/formats/audio_limits.h.
#pragma once

#include <cstdint>
#include <vector>

// The file starts as a RIFF WAVE file does.
bool IsWave(const std::vector<uint8_t>& file);

// Every chunk after the RIFF header lies inside the file: SDL sizes its
// buffer from the data chunk's stated length before it notices a short file.
bool WaveChunksFit(const std::vector<uint8_t>& file);

// The decoded sound's rate, channels and length (`dataBytes` of samples of
// `bitsPerSample` bits) are within the limits.
bool WaveWithinLimits(int rate, int channels, int bitsPerSample, uint64_t dataBytes);
