// Shared between the audio layer's own files only.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/peak_limiter.h"

enum class PlatAudioSegmentKind { Wave, Midi };

struct PlatSynth;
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

struct PlatAudioPath {
    PlatAudioPerformance* performance = nullptr;
    int32_t volume = 0;
};

// What one mixer channel is playing, as far as this layer knows.
struct Voice {
    PlatAudioSegment* segment = nullptr;
    PlatAudioPath* path = nullptr;
};

struct PlatAudioPerformance {
    bool open = false;
    int32_t rate = 0;
    int32_t bufferFrames = 0;
    std::vector<Voice> voices;  // indexed by mixer channel; channel 0 is the primary slot
    PlatAudioPath defaultPath;
    std::vector<PlatAudioPath*> paths;
    std::vector<PlatAudioSegment*> downloaded;
    PlatAudioSegment* primary = nullptr;
    PlatAudioPath* primaryPath = nullptr;
    // The General MIDI synthesizer: one sound font load serves every MIDI
    // segment; made by the first MIDI download.
    PlatSynth* synth = nullptr;
    bool noSoundFont = false;
    // Audio thread: the music of the buffer being mixed, kept beside the
    // mixer's stream until the post-mix adds it at 32 bits (SDL_mixer adds
    // its channels at 16 bits and would clip the sum); `musicFrames` of it
    // hold music, none when no song plays.
    std::vector<int16_t> music;
    int musicFrames = 0;
    PeakLimiter limiter;
};

// Between PlatAudioStartup and its PlatAudioShutdown.
bool PlatAudioStarted();

// Stops the segment everywhere and frees what its download made.
void PlatAudioUnload(PlatAudioSegment& segment);

// Reads the whole file; a layer result code.
int32_t PlatAudioReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// Checks and decodes a file read whole: a WAV is decoded into the segment, a
// MIDI file is checked through and kept for the synthesizer. A damaged file
// fails here, at load. A layer result code.
int32_t PlatAudioParseSegment(std::vector<uint8_t>& file, PlatAudioSegment& segment);

// The General MIDI sound fonts to load, in order; empty when there is none.
std::vector<std::string> PlatAudioSoundFonts();
