// Shared between the audio layer's own files only.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

enum class PlatAudioSegmentKind { Wave, Midi };

struct PlatSynthSong;

struct PlatAudioSegment {
    PlatAudioSegmentKind kind = PlatAudioSegmentKind::Wave;
    uint32_t repeats = 0;
    // As loaded: the MIDI file, or the decoded WAV samples in their own format.
    std::vector<uint8_t> midiFile;
    Uint8* waveData = nullptr;
    Uint32 waveLength = 0;
    SDL_AudioSpec waveSpec{};
    // Made by Download on one performance.
    PlatAudioPerformance* performance = nullptr;
    std::vector<uint8_t> pcm;
    Mix_Chunk* chunk = nullptr;
    PlatSynthSong* song = nullptr;  // a MIDI segment's song on the performance's synthesizer
};

// Reads the whole file; a layer result code.
int32_t PlatAudioReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// Checks and decodes a file read whole: a WAV is decoded into the segment, a
// MIDI file is checked through and kept for the synthesizer. A damaged file
// fails here, at load. A layer result code.
int32_t PlatAudioParseSegment(std::vector<uint8_t>& file, PlatAudioSegment& segment);

// The General MIDI sound fonts to load, in order; empty when there is none.
std::vector<std::string> PlatAudioSoundFonts();
