// The General MIDI synthesizer of the audio layer: FluidSynth with the sound
// font, playing one song at a time into the mixer's music stream.
//
// Live synthesis costs a few per cent of a core for as long as music plays, so
// each song is also rendered once into 16-bit PCM on a worker thread of low
// priority, from a second after start-up. Until a song's rendering is ready it
// plays live; once it is, the next start plays the PCM, and a song already
// playing live moves onto the PCM: within its first pass at once, through a
// crossfade of a few milliseconds at the frame the live player has reached;
// past it at its next loop boundary, where both hold the same samples.
// Afterwards the music costs a copy per buffer, and nothing at all while no
// song plays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PlatSynth;
struct PlatSynthSong;
struct PcmStream;

enum class PlatSynthPrerender {
    Off,        // every song plays live
    Worker,     // songs are rendered on the worker thread as they are added
    OnRequest,  // songs are rendered only by PlatSynthPrerenderNow, for tests
};

// One song rendered: interleaved stereo 16-bit frames at the synthesizer's rate.
struct PlatSynthPcm {
    int64_t passFrames = 0;           // one pass of the song, up to where it loops
    std::vector<int16_t> firstPass;   // the first pass, from silence
    std::vector<int16_t> tail;        // what still sounds after a pass ends: added to the next pass's start
    // A rendering read from disk: its first pass comes from the file through
    // this (platform/audio/pcm_stream.h), and `firstPass` is empty.
    std::shared_ptr<PcmStream> stream;
};

// Sends FluidSynth's messages through one sink: errors and warnings at a few
// lines a second, the rest dropped. Called before any FluidSynth call.
void PlatSynthQuietLog();

// Creates a synthesizer at `rate` with the given sound fonts loaded; a layer
// result code (PLAT_AUDIO_NO_SOUND_FONT when no font loads).
int32_t PlatSynthCreate(int32_t rate, const std::vector<std::string>& fonts, PlatSynthPrerender prerender,
                        PlatSynth** synth);
// Stops the worker and frees everything; only once the audio thread no longer renders.
void PlatSynthRelease(PlatSynth** synth);

// A song checked at load; owned by the synthesizer until removed.
PlatSynthSong* PlatSynthAddSong(PlatSynth* synth, const std::vector<uint8_t>& file);
void PlatSynthRemoveSong(PlatSynth* synth, PlatSynthSong* song);

// Starts a song from its top, replacing the one that plays. `repeats` as the
// segment's (PLAT_AUDIO_REPEAT_INFINITE: without end); `gain` is linear, 1 = full.
int32_t PlatSynthPlay(PlatSynth* synth, PlatSynthSong* song, uint32_t repeats, float gain);
void PlatSynthStop(PlatSynth* synth);
void PlatSynthSetGain(PlatSynth* synth, float gain);
// The song's passes still play (a tail after the last pass does not count).
bool PlatSynthIsPlaying(const PlatSynth* synth, const PlatSynthSong* song);

// Audio thread: fills `frames` interleaved stereo frames; silence when nothing plays.
void PlatSynthRender(PlatSynth* synth, int16_t* out, int frames);
// A song is set to play (it may have just ended): without the lock, for the
// audio thread to skip the music stream while nothing plays.
bool PlatSynthSounding(const PlatSynth* synth);

// Observation and control for tests and benchmarks.
bool PlatSynthPrerenderNow(PlatSynth* synth, PlatSynthSong* song);
// Waits until every song added so far is rendered (or refused). The worker
// starts a second after the synthesizer is made, so as not to compete with the
// game's start-up; waiting starts it at once.
bool PlatSynthWaitPrerendered(PlatSynth* synth, int32_t milliseconds);
bool PlatSynthRendersLive(const PlatSynth* synth);
// Blocks of 64 frames the live synthesizer has rendered so far.
int64_t PlatSynthLiveBlocks(const PlatSynth* synth);
// Renders a MIDI file as the worker does; false when it cannot (no font, too long).
bool PlatSynthRenderSong(const std::vector<uint8_t>& file, int32_t rate, const std::vector<std::string>& fonts,
                         PlatSynthPcm& pcm);
// The song that plays has the next stretch of its rendering in memory: false
// only while the stream of one read from disk still reads its next chunk.
bool PlatSynthReadAhead(const PlatSynth* synth);
// Bytes of PCM held for every rendered song.
int64_t PlatSynthPcmBytes(const PlatSynth* synth);
// Synthesizers made (live and the worker's) and songs rendered, in this
// process so far: a song whose rendering is kept on disk needs neither.
int64_t PlatSynthFluidStarts();
int64_t PlatSynthRenderings();
