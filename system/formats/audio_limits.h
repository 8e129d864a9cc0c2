// What the audio layer accepts in a sound file, checked at load before
// anything is sized by the file; a file past any of these fails its load.
// Our own sounds lie far inside: effects under a second and 100 KB, songs of
// about 30 s with 5 tracks, a few thousand events and 10 KB.
#pragma once

#include <cstdint>

// Any sound file. SDL decodes ADPCM to four times its size, so this also
// bounds what SDL's reader allocates.
constexpr uintmax_t PLAT_AUDIO_MAX_FILE_BYTES = 4u << 20;

// WAV: rates that SDL's converter takes to the mixer's 48 kHz in a sane
// number of steps (at 1 Hz it asks for gigabytes), the channel layouts it
// knows, and at most a minute of sound (11 MB at the mixer's format).
constexpr int PLAT_AUDIO_MIN_WAVE_RATE = 4000;
constexpr int PLAT_AUDIO_MAX_WAVE_RATE = 192000;
constexpr int PLAT_AUDIO_MAX_WAVE_CHANNELS = 8;
constexpr int PLAT_AUDIO_MAX_WAVE_SECONDS = 60;

// MIDI: FluidSynth's player reads at most 128 tracks and handles every event
// of one tick inside one 64-frame block, and each sounding note takes at least
// one of its 256 voices; past these, playing a file blocks the audio thread.
constexpr uintmax_t PLAT_AUDIO_MAX_MIDI_FILE_BYTES = 1u << 20;
constexpr uint32_t PLAT_AUDIO_MAX_MIDI_TRACKS = 64;
constexpr uint32_t PLAT_AUDIO_MAX_MIDI_EVENTS = 100000;
constexpr uint32_t PLAT_AUDIO_MAX_MIDI_EVENTS_PER_TICK = 1024;
constexpr int PLAT_AUDIO_MAX_MIDI_NOTES = 256;  // sounding at once, over all tracks
