// The structure of a MIDI file, checked before the synthesizer sees it: the
// synthesizer reads a song only when it starts, so a damaged file must be
// refused while loading.
#pragma once

#include <cstdint>
#include <vector>

// The file starts as a MIDI file does.
bool IsMidi(const std::vector<uint8_t>& file);

// Header, tracks and every event read through, and the whole file within the
// limits of system/formats/audio_limits.h.
bool CheckMidiFile(const std::vector<uint8_t>& file);
